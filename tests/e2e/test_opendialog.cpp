// The load command's dialog opens, after a restart, in the folder of the save
// chosen in it the time before; a screen reader reads its list of names that
// are no UTF-8.

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "desktop.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const std::string kMainTitle = "ＺＡＮＴＯＲＥ";

// Looks once at the accessibility tree as it is now, whatever the object's role, so a caller
// expecting a name to turn up later has to wrap this in WaitFor. The match is exact: "DATA7.ztv"
// is not found in an object named by the whole path.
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
    // 0 stands for no dialog yet, and is what the caller gets on a timeout. The checks here are
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value, so
    // callers must assert on the result.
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
    // The temporary stream is closed at the end of the statement, so the 32 bytes are written
    // before the program starts.
    std::ofstream(save, std::ios::binary) << std::string(32, '\x02');

    TProcess first = desktop.StartApp();
    const auto firstWindow = desktop.WaitForWindow(kMainTitle, first.Pid());
    ASSERT_TRUE(firstWindow);
    const TWindowId dialog = OpenDialog(desktop, first.Pid(), *firstWindow);
    ASSERT_TRUE(dialog);
    // Without this the last check would prove nothing, as a dialog that begins in this folder
    // anyway would pass it.
    ASSERT_FALSE(Shows(desktop, first.Pid(), save.filename().string())) << "the dialog began in the save's folder";
    desktop.TypeText(dialog, save.string());
    desktop.PressKeys(dialog, "Return");
    ASSERT_TRUE(WaitFor([&] { return Shows(desktop, first.Pid(), save.string()); })) << "the save was not loaded";
    desktop.ClickCloseBox(*firstWindow);
    // The first run has to be over before the second starts, so that whatever it keeps on closing
    // is there to be read.
    ASSERT_EQ(first.WaitExit(), 0);

    TProcess second = desktop.StartApp();
    const auto secondWindow = desktop.WaitForWindow(kMainTitle, second.Pid());
    ASSERT_TRUE(secondWindow);
    ASSERT_TRUE(OpenDialog(desktop, second.Pid(), *secondWindow));
    // Nothing is typed in this run, so the name has to come from the folder the dialog opened in.
    EXPECT_TRUE(WaitFor([&] { return Shows(desktop, second.Pid(), save.filename().string()); }))
        << "the dialog does not list " << save.filename();
}

// A folder typed into the dialog gets its own names that are no UTF-8 listed.
TEST(OpenDialog, AScreenReaderReadsTheListOfNamesThatAreNoUtf8OfATypedFolder)
{
    TDesktop desktop;
    const fs::path folder = desktop.Home() / "save";
    fs::create_directory(folder);
    // In UTF-8 the byte E9 must be followed by two continuation bytes; here a dot follows, so the
    // name is invalid.
    std::ofstream(folder / "caf\xE9.ztv", std::ios::binary) << std::string(32, '\x02');

    TProcess app = desktop.StartApp();
    const auto window = desktop.WaitForWindow(kMainTitle, app.Pid());
    ASSERT_TRUE(window);
    const TWindowId dialog = OpenDialog(desktop, app.Pid(), *window);
    ASSERT_TRUE(dialog);
    desktop.TypeText(dialog, folder.string() + "/");
    desktop.PressKeys(dialog, "Return");
    // The iterator points into the tree passed in, which must outlive it.
    const auto find = [&](const std::vector<TAccessible> &tree, const std::string &role, const std::string &name) {
        return std::find_if(tree.begin(), tree.end(),
                            [&](const TAccessible &o) { return o.Role == role && o.Name == name; });
    };
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<TAccessible> tree = desktop.AccessibleTree(app.Pid());
        const auto list = find(tree, "list", "文字化けした名前のファイル：");
        // The list shows U+FFFD, the replacement character, where the name has the byte E9.
        return list != tree.end() && find(tree, "list item", "caf\uFFFD.ztv") != tree.end();
    })) << "no named list with the name that is no UTF-8";
}

} // namespace
