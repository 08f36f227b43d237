// The real binary under a window manager: the main window reopens exactly
// where, and exactly as large as, it was closed, run after run.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "desktop.h"

namespace {

using namespace e2e;

const std::string kMainTitle = "ＺＡＮＴＯＲＥ";
const std::string kSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n";

// A value of the main window's key, read from the store file as a person reads it.
std::optional<int> StoredValue(const Desktop &desktop, const std::string &name)
{
    std::ifstream in(desktop.ConfigHome() / "pelnax" / "HKEY_LOCAL_MACHINE.reg");
    std::stringstream text;
    text << in.rdbuf();
    const std::string store = text.str();
    const auto section = store.find(kSection);
    if (section == std::string::npos)
        return std::nullopt;
    const std::string key = store.substr(section, store.find("\n[", section) - section);
    const std::string line = "\n\"" + name + "\"=dword:";
    const auto at = key.find(line);
    if (at == std::string::npos)
        return std::nullopt;
    return static_cast<int>(static_cast<std::uint32_t>(std::stoul(key.substr(at + line.size(), 8), nullptr, 16)));
}

std::optional<Rect> StoredPlacement(const Desktop &desktop)
{
    const auto top = StoredValue(desktop, "Top"), left = StoredValue(desktop, "Left"),
               width = StoredValue(desktop, "Width"), height = StoredValue(desktop, "Height");
    if (!top || !left || !width || !height)
        return std::nullopt;
    return Rect{*left, *top, *width, *height};
}

TEST(PlacementAcrossRuns, TheMainWindowReopensWithTheOuterGeometryItWasClosedWith)
{
    Desktop desktop;
    const std::string screen = desktop.Run({"xdotool", "getdisplaygeometry"}).value_or("0 0");
    const int screenWidth = std::stoi(screen), screenHeight = std::stoi(screen.substr(screen.find(' ')));

    // Where the user puts the window (client size) in each run: partly off the
    // left and the top edges too, yet with some of its title bar on the screen
    // (else it would reopen on the screen). Runs close it in turn by the close
    // box and by "終了" and Yes.
    const Rect moves[] = {{150, 90, 260, 380}, {-40, 300, 320, 360}, {600, 200, 211, 346},
                          {300, 5, 500, 420}, {33, 44, 240, 330}};
    std::optional<Rect> closedAt;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        Process app = desktop.StartApp();
        const auto window = desktop.WaitForWindow(kMainTitle, app.Pid());
        ASSERT_TRUE(window);
        if (!closedAt) {
            EXPECT_TRUE(WaitFor([&] {
                const Rect frame = desktop.FrameGeometry(*window);
                return frame.x == (screenWidth - frame.width) / 2 && frame.y == (screenHeight - frame.height) / 2;
            })) << "not centred: " << desktop.FrameGeometry(*window);
            const Rect client = desktop.ClientGeometry(*window);
            EXPECT_EQ(client.width, 203);
            EXPECT_EQ(client.height, 319);
        } else {
            EXPECT_TRUE(WaitFor([&] { return desktop.FrameGeometry(*window) == *closedAt; }))
                << "closed at " << *closedAt << ", reopened at " << desktop.FrameGeometry(*window);
        }

        const Rect &to = moves[run];
        const Rect before = desktop.FrameGeometry(*window);
        const std::string id = std::to_string(*window);
        ASSERT_TRUE(desktop.Run({"xdotool", "windowmove", id, std::to_string(to.x), std::to_string(to.y)}));
        ASSERT_TRUE(desktop.Run({"xdotool", "windowsize", id, std::to_string(to.width), std::to_string(to.height)}));
        ASSERT_TRUE(WaitFor([&] {
            const Rect client = desktop.ClientGeometry(*window);
            const Rect frame = desktop.FrameGeometry(*window);
            return client.width == to.width && client.height == to.height && frame.x != before.x;
        }));
        const Rect outer = desktop.FrameGeometry(*window);

        if (run % 2 == 0) {
            desktop.ClickCloseBox(*window);
        } else {
            ASSERT_TRUE(desktop.ClickButton(app.Pid(), "終了"));
            ASSERT_TRUE(desktop.WaitForMessageBox(app.Pid()));
            ASSERT_TRUE(desktop.ClickButton(app.Pid(), "はい(Y)"));
        }
        ASSERT_EQ(app.WaitExit(), 0);
        EXPECT_EQ(StoredPlacement(desktop), outer) << "closed at " << outer;
        closedAt = outer;
    }
}

// A store that cannot be made (a file stands where its folder belongs, which
// binds root too): closing shows the error once and ends the program all the same.
TEST(PlacementAcrossRuns, AStoreThatCannotBeWrittenNeverTrapsTheMainWindow)
{
    Desktop desktop;
    std::ofstream(desktop.ConfigHome() / "pelnax") << "in the way\n";
    Process app = desktop.StartApp();
    const auto window = desktop.WaitForWindow(kMainTitle, app.Pid());
    ASSERT_TRUE(window);
    desktop.ClickCloseBox(*window);
    const auto box = desktop.WaitForMessageBox(app.Pid());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "'Top' の設定に失敗しました");
    EXPECT_EQ(box->caption, "pelnax");
    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "OK"));
    EXPECT_EQ(app.WaitExit(), 0);
}

} // namespace
