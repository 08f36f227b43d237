// The about box of the real binary: opened from the main window, its credits
// climbing over the picture, closed again by either way out.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop.h"

namespace {

using namespace e2e;
using TClock = std::chrono::steady_clock;

const std::string kMainTitle = "ＺＡＮＴＯＲＥ";
const std::string kAboutTitle = "About...";
// The picture area inside the client area, and its size.
constexpr int kPictureX = 12 + 8, kPictureY = 4 + 52, kPictureWidth = 300, kPictureHeight = 200;

struct TCapture {
    std::string Rgb;                 // 3 bytes a pixel, row by row
    TClock::time_point Began, Ended; // the screen was read at some instant between

    bool IsBlack(int x, int y) const
    {
        const size_t at = (static_cast<size_t>(y) * kPictureWidth + static_cast<size_t>(x)) * 3;
        return Rgb[at] == 0 && Rgb[at + 1] == 0 && Rgb[at + 2] == 0;
    }
    int BlackPixels() const
    {
        int count = 0;
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x)
                count += IsBlack(x, y);
        return count;
    }
};

// How far the text of `later` lies above that of `earlier`: the smallest climb
// that carries every black pixel of the earlier picture onto a black pixel.
std::optional<int> Climb(const TCapture &earlier, const TCapture &later)
{
    for (int dy = 0; dy < 60; ++dy) {
        int compared = 0;
        bool matches = true;
        for (int y = dy; y < kPictureHeight && matches; ++y)
            for (int x = 0; x < kPictureWidth && matches; ++x)
                if (earlier.IsBlack(x, y)) {
                    ++compared;
                    matches = later.IsBlack(x, y - dy);
                }
        if (matches && compared > 50)
            return dy;
    }
    return std::nullopt;
}

class AboutBox : public testing::Test {
protected:
    void SetUp() override
    {
        mainWindow = desktop.WaitForWindow(kMainTitle, app.Pid()).value_or(0);
        ASSERT_NE(mainWindow, 0u) << "no main window";
    }

    TWindowId Open()
    {
        EXPECT_TRUE(desktop.ClickButton(app.Pid(), "Ａｂｏｕｔ．．．"));
        return desktop.WaitForWindow(kAboutTitle, app.Pid()).value_or(0);
    }

    bool IsOpen(TWindowId window)
    {
        const auto windows = desktop.Windows(app.Pid());
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    }

    // A screenshot, kept beside the test for looking at, and the picture area's pixels.
    TCapture CapturePicture(const TRect &client, const std::string &png)
    {
        const TClock::time_point before = TClock::now();
        desktop.Screenshot(png);
        const TClock::time_point after = TClock::now();
        std::ostringstream crop;
        crop << kPictureWidth << "x" << kPictureHeight << "+" << client.X + kPictureX << "+" << client.Y + kPictureY;
        const auto rgb = desktop.Run({"convert", png, "-crop", crop.str(), "+repage", "-depth", "8", "rgb:-"});
        if (!rgb || rgb->size() != 3u * kPictureWidth * kPictureHeight)
            throw std::runtime_error("cannot read " + png);
        return {*rgb, before, after};
    }

    std::string Property(TWindowId window, const char *name)
    {
        return desktop.Run({"xprop", "-id", std::to_string(window), name}).value_or("");
    }

    TDesktop desktop;
    TProcess app = desktop.StartApp();
    TWindowId mainWindow = 0;
};

TEST_F(AboutBox, CreditsClimbAPixelEveryTenthOfASecond)
{
    const TWindowId box = Open();
    ASSERT_NE(box, 0u) << "no about box";
    const TRect client = desktop.ClientGeometry(box);
    EXPECT_EQ(client.Width, 344);
    EXPECT_EQ(client.Height, 302);

    // The title enters at the bottom edge about a second after opening.
    TCapture first;
    ASSERT_TRUE(WaitFor([&] {
        first = CapturePicture(client, "about-scroll-1.png");
        return first.BlackPixels() > 200;
    })) << "no credits in the picture";
    std::this_thread::sleep_until(first.Began + 1s);
    const TCapture second = CapturePicture(client, "about-scroll-2.png");

    const auto climb = Climb(first, second);
    ASSERT_TRUE(climb) << "the text of the second screenshot is not the first's, moved up";
    // One pixel a tick (the widget tests count the pixels of each frame).
    // Ticks are never early: between the two readings of the screen there is
    // at most one for each tenth of a second that may lie between them, one
    // more on its start, and one that was due before the first reading but
    // came late. A machine busy with other work may deliver any number late,
    // so from outside only that the credits move at all is sure below that.
    const auto tenths = [](TClock::duration d) {
        return std::chrono::floor<std::chrono::milliseconds>(d).count() / 100;
    };
    EXPECT_LE(*climb, tenths(second.Ended - first.Began) + 2);
    EXPECT_GE(*climb, 1) << "the credits stand still";
}

TEST_F(AboutBox, HasAFixedDialogFrameAndEitherWayOutStoresItsPlacement)
{
    const TWindowId first = Open();
    ASSERT_NE(first, 0u);
    EXPECT_NE(Property(first, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
    // The frame is not sizeable, and it asks for no minimise or maximise button
    // (openbox shows its own buttons whatever a window asks).
    const std::string actions = Property(first, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
    EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
    unsigned long flags = 0, functions = 0, decorations = 0;
    const std::string motif = Property(first, "_MOTIF_WM_HINTS");
    ASSERT_EQ(std::sscanf(motif.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %lx, %lx, %lx", &flags, &functions,
                          &decorations),
              3)
        << motif;
    const unsigned long minimise = 0x08, maximise = 0x10, close = 0x20;
    EXPECT_EQ(functions & (minimise | maximise | close), close) << motif;
    EXPECT_EQ(decorations & (0x20 | 0x40), 0u) << motif;

    // Either way out stores the box's placement.
    const std::filesystem::path store = desktop.ConfigHome() / "pelnax" / "HKEY_LOCAL_MACHINE.reg";
    const auto stored = [&] {
        std::ifstream in(store);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman]\n\"Top\"=dword:")
            != std::string::npos;
    };
    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "OK"));
    EXPECT_TRUE(WaitFor([&] { return !IsOpen(first); })) << "OK left the box open";
    EXPECT_TRUE(stored());

    std::filesystem::remove(store);
    const TWindowId second = Open();
    ASSERT_NE(second, 0u) << "the about box does not open a second time";
    desktop.ClickCloseBox(second);
    EXPECT_TRUE(WaitFor([&] { return !IsOpen(second); })) << "the close box left the box open";
    EXPECT_TRUE(stored());
    EXPECT_TRUE(IsOpen(mainWindow));
    EXPECT_TRUE(app.Running());
}

} // namespace
