// The real binary on the desktops players have: a screen scaled by 2, where
// the about box's credits are drawn at the screen's resolution; GNOME's
// desktop name, where the keyboard alone opens and closes the about box and
// answers the exit question with Enter, as a screen reader sees it all.

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "desktop.h"

namespace {

using namespace e2e;

const std::string kMainTitle = "ＺＡＮＴＯＲＥ";
const std::string kAboutTitle = "About...";

const TAccessible *Find(const std::vector<TAccessible> &tree, const std::string &role, const std::string &name)
{
    const auto found = std::find_if(tree.begin(), tree.end(),
                                    [&](const TAccessible &o) { return o.Role == role && o.Name == name; });
    return found == tree.end() ? nullptr : &*found;
}

TEST(ScaledDesktop, TheAboutBoxIsTwiceAsLargeAndItsCreditsAreDrawnAtTheScreensResolution)
{
    TDesktop desktop;
    TProcess app = desktop.StartApp({"QT_SCALE_FACTOR=2"});
    const auto main = desktop.WaitForWindow(kMainTitle, app.Pid());
    ASSERT_TRUE(main) << "no main window";
    // Qt tells the accessibility bus unscaled extents, so the keyboard it is.
    desktop.PressKeys(*main, "Tab Tab Tab Tab Return");
    const auto box = desktop.WaitForWindow(kAboutTitle, app.Pid());
    ASSERT_TRUE(box) << "no about box";
    const TRect client = desktop.ClientGeometry(*box);
    EXPECT_EQ(client.Width, 2 * 344);
    EXPECT_EQ(client.Height, 2 * 302);

    // The picture area, 300 x 200 logical pixels at 20, 56 in the box.
    const int width = 600, height = 400;
    std::string rgb;
    const auto black = [&](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
        return rgb[at] == 0 && rgb[at + 1] == 0 && rgb[at + 2] == 0;
    };
    // Once a few lines have climbed in; the screenshot is kept for looking at.
    ASSERT_TRUE(WaitFor(
        [&] {
            desktop.Screenshot("about-scale-2.png");
            std::ostringstream crop;
            crop << width << "x" << height << "+" << client.X + 2 * 20 << "+" << client.Y + 2 * 56;
            rgb = desktop
                      .Run({"convert", "about-scale-2.png", "-crop", crop.str(), "+repage", "-depth", "8", "rgb:-"})
                      .value_or("");
            if (rgb.size() != 3u * width * height)
                return false;
            int inked = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    inked += black(x, y);
            return inked > 4000;
        },
        60s))
        << "no credits in the picture";
    // Drawn small and scaled up, every 2 x 2 block would be all ink or none.
    int finer = 0;
    for (int y = 0; y + 1 < height; y += 2)
        for (int x = 0; x + 1 < width; x += 2) {
            const int inked = black(x, y) + black(x + 1, y) + black(x, y + 1) + black(x + 1, y + 1);
            finer += inked != 0 && inked != 4;
        }
    EXPECT_GT(finer, 100) << "the credits are scaled up, not drawn at the screen's resolution";

    desktop.PressKeys(*box, "Escape");
    EXPECT_TRUE(WaitFor([&] { return !desktop.WaitForWindow(kAboutTitle, app.Pid(), 0ms); }));
}

TEST(GnomeDesktop, TheKeyboardAloneWorksAsOnWindowsAndAScreenReaderKnowsWhatItSees)
{
    TDesktop desktop;
    TProcess app = desktop.StartApp({"XDG_CURRENT_DESKTOP=GNOME"});
    const auto main = desktop.WaitForWindow(kMainTitle, app.Pid());
    ASSERT_TRUE(main) << "no main window";
    std::vector<TAccessible> tree;
    ASSERT_TRUE(WaitFor([&] { return Find(tree = desktop.AccessibleTree(app.Pid()), "status bar", "ファイル名"); }))
        << "the status bar is not named";
    EXPECT_TRUE(Find(tree, "frame", kMainTitle)) << "the main window is no frame named by its caption";

    // The focus starts on the option; the write button is disabled, so the
    // about button is the fifth stop.
    desktop.PressKeys(*main, "Tab Tab Tab Tab Return");
    const auto box = desktop.WaitForWindow(kAboutTitle, app.Pid());
    ASSERT_TRUE(box) << "Enter on the focused about button did not open the box";
    ASSERT_TRUE(WaitFor([&] {
        tree = desktop.AccessibleTree(app.Pid());
        return Find(tree, "dialog", kAboutTitle) != nullptr;
    })) << "the about box is no dialog named by its caption";
    EXPECT_TRUE(Find(tree, "image", "ZUK")) << "the emblem has no name";
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const TAccessible &o) {
        return o.Role == "image" && o.Name.find("Version 1.00") != std::string::npos
            && o.Name.find("Programmed by ZUK") != std::string::npos;
    })) << "the credits are not named by their lines";
    desktop.PressKeys(*box, "Escape");
    ASSERT_TRUE(WaitFor([&] { return !desktop.WaitForWindow(kAboutTitle, app.Pid(), 0ms); }))
        << "Escape left the about box open";

    // Back on the about button: two stops back is the exit button.
    desktop.PressKeys(*main, "shift+Tab shift+Tab KP_Enter");
    const auto question = desktop.WaitForMessageBox(app.Pid());
    ASSERT_TRUE(question) << "keypad Enter on the focused exit button asked nothing";
    EXPECT_EQ(question->Caption, "終了");
    EXPECT_EQ(question->Text, "作業を終了しますか？");
    // GNOME's order, No first; Yes is the default all the same.
    tree = desktop.AccessibleTree(app.Pid());
    const TAccessible *yes = Find(tree, "push button", "はい(Y)");
    const TAccessible *no = Find(tree, "push button", "いいえ(N)");
    ASSERT_TRUE(yes && no);
    EXPECT_LT(no->Extents.X, yes->Extents.X);
    const auto window = desktop.WaitForWindow("終了", app.Pid());
    ASSERT_TRUE(window);
    desktop.PressKeys(*window, "Return");
    EXPECT_EQ(app.WaitExit(), 0) << "Enter did not answer Yes";
}

} // namespace
