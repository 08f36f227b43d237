// The load command's dialog opens, after a restart, in the folder of the save
// chosen in it the time before.

#include <fstream>

#include <gtest/gtest.h>

#include "desktop.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Two runs of the program share one TDesktop: the first picks a save by its full path, the second
// types nothing, so a listing of that save's bare name shows that the folder outlived the restart.
const std::string kMainTitle = "ＺＡＮＴＯＲＥ";

// Looks once, without waiting, for an object named exactly `name`; callers expecting it to appear
// later wrap this in WaitFor.
bool Shows(const TDesktop &desktop, pid_t pid, const std::string &name)
{
    for (const TAccessible &object : desktop.AccessibleTree(pid))
        if (object.Name == name)
            return true;
    return false;
}

// Presses 「ファイル読み込み」 and returns the dialog that comes up.
TWindowId OpenDialog(const TDesktop &desktop, pid_t pid, TWindowId mainWindow)
{
    // Stays 0 if no second window comes up; the EXPECTs here don't stop the test, so callers must
    // assert the result.
    TWindowId dialog = 0;
    EXPECT_TRUE(desktop.ClickButton(pid, "ファイル読み込み"));
    EXPECT_TRUE(WaitFor([&] {
        for (TWindowId window : desktop.Windows(pid))
            if (window != mainWindow)
                dialog = window;
        return dialog != 0;
    })) << "no file dialog";
    return dialog;
}

TEST(OpenDialog, AfterARestartOpensInTheFolderOfTheSaveChosenLast)
{
    TDesktop desktop;
    const fs::path save = desktop.Home() / "save" / "DATA7.ztv";
    fs::create_directory(save.parent_path());
    // The temporary stream closes at the end of this statement, so all 32 bytes are written before
    // the program starts.
    std::ofstream(save, std::ios::binary) << std::string(32, '\x02');

    TProcess first = desktop.StartApp();
    const auto firstWindow = desktop.WaitForWindow(kMainTitle, first.Pid());
    ASSERT_TRUE(firstWindow);
    const TWindowId dialog = OpenDialog(desktop, first.Pid(), *firstWindow);
    ASSERT_TRUE(dialog);
    // Without this, the final check could pass with no folder remembered.
    ASSERT_FALSE(Shows(desktop, first.Pid(), save.filename().string())) << "the dialog began in the save's folder";
    desktop.TypeText(dialog, save.string());
    desktop.PressKeys(dialog, "Return");
    ASSERT_TRUE(WaitFor([&] { return Shows(desktop, first.Pid(), save.string()); })) << "the save was not loaded";
    desktop.ClickCloseBox(*firstWindow);
    // The first run must have ended before the second starts, or it wouldn't be a restart.
    ASSERT_EQ(first.WaitExit(), 0);

    TProcess second = desktop.StartApp();
    const auto secondWindow = desktop.WaitForWindow(kMainTitle, second.Pid());
    ASSERT_TRUE(secondWindow);
    ASSERT_TRUE(OpenDialog(desktop, second.Pid(), *secondWindow));
    EXPECT_TRUE(WaitFor([&] { return Shows(desktop, second.Pid(), save.filename().string()); }))
        << "the dialog does not list " << save.filename();
}

} // namespace
