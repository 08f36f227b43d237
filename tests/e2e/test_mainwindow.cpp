// The main window of the real binary, as the window manager and a screen reader see it.

#include <algorithm>

#include <gtest/gtest.h>

#include "desktop.h"

namespace {

using namespace e2e;

TEST(MainWindow, KeepsItsDesignedLayoutOnTheDesktop)
{
    TDesktop desktop;
    TProcess app = desktop.StartApp();
    const auto window = desktop.WaitForWindow("ＺＡＮＴＯＲＥ", app.Pid());
    ASSERT_TRUE(window);

    const TRect client = desktop.ClientGeometry(*window);
    EXPECT_EQ(client.Width, 203);
    EXPECT_EQ(client.Height, 319);
    const TRect frame = desktop.FrameGeometry(*window);
    EXPECT_TRUE(frame.X <= client.X && frame.Y < client.Y && frame.Width > client.Width
                && frame.Height > client.Height);
    // A sizeable frame with minimise and maximise buttons.
    const std::string actions
        = desktop.Run({"xprop", "-id", std::to_string(*window), "_NET_WM_ALLOWED_ACTIONS"}).value_or("");
    for (const char *action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ"})
        EXPECT_NE(actions.find(action), std::string::npos) << action;

    struct TControl {
        const char *Role, *Name;
        TRect Geometry; // in the client area
    };
    const TControl table[] = {
        {"panel", "ソルベク", {8, 8, 185, 81}},
        {"push button", "ファイル読み込み", {8, 104, 185, 25}},
        {"push button", "ファイル書き込み", {8, 144, 185, 25}},
        {"push button", "終了", {8, 184, 185, 25}},
        {"push button", "Ｈｅｌｐ．．．", {8, 224, 185, 25}},
        {"push button", "Ａｂｏｕｔ．．．", {8, 264, 185, 25}},
        {"status bar", "ファイル名", {0, 300, 203, 19}},
    };
    const auto tree = desktop.AccessibleTree(app.Pid());
    // Qt gives a check box the extents of its box and text only, so it is only looked for.
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(),
                            [](const TAccessible &o) { return o.Role == "check box" && o.Name == "ＣＧモード"; }));
    for (const auto &[role, name, geometry] : table) {
        const TAccessible *found = nullptr;
        for (const auto &object : tree)
            if (object.Role == role && object.Name == name)
                found = &object;
        ASSERT_TRUE(found) << role << " " << name;
        const TRect onScreen = found->Extents;
        EXPECT_EQ((TRect{onScreen.X - client.X, onScreen.Y - client.Y, onScreen.Width, onScreen.Height}), geometry)
            << name;
    }
}

} // namespace
