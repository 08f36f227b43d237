// The real binary patches a real save: load it through the file dialog, tick
// the option, write, read the answer, then look at both files on disk; and
// it shows the busy pointer while it reads or writes.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "desktop.h"

namespace {

using namespace e2e;
using TBytes = std::vector<unsigned char>;

const std::string kMainTitle = "ＺＡＮＴＯＲＥ";

// Returns void because ASSERT_TRUE leaves by a plain return: a failure here ends this helper,
// while the calling test runs on.
void Write(const std::filesystem::path &path, const TBytes &content)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out) << path;
}

// A file that cannot be opened reads as empty, so comparing it with the 300 bytes expected fails.
TBytes Read(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

// Asks for the tree anew on each call, so it can be polled while the program changes; the first
// object whose role and name both match exactly wins.
std::optional<TAccessible> Find(const TDesktop &desktop, pid_t pid, const std::string &role, const std::string &name)
{
    for (const TAccessible &object : desktop.AccessibleTree(pid))
        if (object.Role == role && object.Name == name)
            return object;
    return std::nullopt;
}

TEST(WriteCommand, PatchesTheChosenSaveAndKeepsItsBackup)
{
    TDesktop desktop;
    const auto saveDir = desktop.Home() / "save";
    std::filesystem::create_directory(saveDir);
    const auto save = saveDir / "DATA1.ztv";
    TBytes original;
    // Gives 3, 10, 17, 24 and so on, wrapping at 256: i = 36 gives 255, i = 37 gives 6. The first
    // four bytes all differ from the patch, so a write that did nothing shows.
    for (int i = 0; i < 300; ++i)
        original.push_back(static_cast<unsigned char>(i * 7 + 3));
    Write(save, original);

    TProcess app = desktop.StartApp();
    const auto mainWindow = desktop.WaitForWindow(kMainTitle, app.Pid());
    ASSERT_TRUE(mainWindow);

    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "ファイル読み込み"));
    TWindowId dialog = 0;
    // The dialog is recognised by not being the main window, whatever its title.
    ASSERT_TRUE(WaitFor([&] {
        for (TWindowId window : desktop.Windows(app.Pid()))
            if (window != *mainWindow)
                dialog = window;
        return dialog != 0;
    })) << "no file dialog";
    desktop.TypeText(dialog, save.string());
    desktop.PressKeys(dialog, "Return");
    ASSERT_TRUE(WaitFor([&] { return desktop.Windows(app.Pid()).size() == 1; })) << "the dialog stayed open";
    // The dialog closing does not prove the save was taken; the path appearing as a label does.
    ASSERT_TRUE(WaitFor([&] { return Find(desktop, app.Pid(), "label", save.string()).has_value(); }))
        << "the status bar does not show the path";

    const auto option = Find(desktop, app.Pid(), "check box", "ＣＧモード");
    ASSERT_TRUE(option);
    desktop.Click(option->Extents.CenterX(), option->Extents.CenterY());
    // The click is handled in another process, so the box is looked up again until it reports its
    // tick.
    ASSERT_TRUE(WaitFor([&] {
        const auto ticked = Find(desktop, app.Pid(), "check box", "ＣＧモード");
        return ticked && ticked->Checked;
    })) << "the click did not tick the option";
    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "ファイル書き込み"));

    const auto box = desktop.WaitForMessageBox(app.Pid());
    ASSERT_TRUE(box) << "no message after writing";
    EXPECT_EQ(box->Caption, "pelnax");
    EXPECT_EQ(box->Text, "データを書き換えました。");
    EXPECT_EQ(box->Buttons, std::vector<std::string>{"OK"});

    // Only the first four bytes may change; comparing whole files also catches a changed length or
    // a stray byte among the other 296.
    TBytes patched = original;
    patched[0] = patched[1] = patched[2] = 0xFF;
    patched[3] = 0xFD;
    EXPECT_EQ(Read(save), patched);
    EXPECT_EQ(Read(saveDir / "DATA1.BAK"), original);

    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "OK"));
    ASSERT_TRUE(WaitFor([&] { return desktop.MessageBoxes(app.Pid()).empty(); }));
    desktop.ClickCloseBox(*mainWindow);
    EXPECT_EQ(app.WaitExit(), 0);
}

// The Menu key, as the window system delivers it, opens the context menu; its
// undo puts the four bytes back from the backup, and what a screen reader
// reads of the status panel says so. The command line patches the save again
// while the window stays open.
TEST(WriteCommand, TheMenuKeysUndoTakesThePatchBackAndAScreenReaderHearsOfIt)
{
    TDesktop desktop;
    const auto save = desktop.Home() / "DATA1.ztv";
    TBytes original;
    for (int i = 0; i < 64; ++i)
        original.push_back(static_cast<unsigned char>(i * 5 + 1));
    TBytes patched = original;
    patched[0] = patched[1] = patched[2] = 0xFF;
    patched[3] = 0xFD;
    Write(save, patched);
    Write(desktop.Home() / "DATA1.BAK", original);

    TProcess app = desktop.StartApp({}, {save.string()});
    const auto mainWindow = desktop.WaitForWindow(kMainTitle, app.Pid());
    ASSERT_TRUE(mainWindow);
    const auto panelSays = [&](const std::string &state) {
        const auto panel = Find(desktop, app.Pid(), "label", save.string());
        return panel && panel->Description == state;
    };
    ASSERT_TRUE(WaitFor([&] { return panelSays("ＣＧモードになっています。"); }))
        << "the status panel does not tell a screen reader that the save is patched";

    desktop.PressKeys(*mainWindow, "Menu");
    // The menu is a window of its own, which the program's accessibility tree does not list.
    ASSERT_TRUE(WaitFor([&] { return desktop.Windows(app.Pid()).size() == 2; })) << "the Menu key opened no menu";
    ASSERT_TRUE(desktop.Run({"xdotool", "key", "--delay", "50", "Down", "Return"}));
    const auto box = desktop.WaitForMessageBox(app.Pid());
    ASSERT_TRUE(box) << "no message after the undo";
    EXPECT_EQ(box->Text, "元に戻しました。");
    EXPECT_EQ(Read(save), original);
    EXPECT_EQ(Read(desktop.Home() / "DATA1.BAK"), original);
    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "OK"));
    EXPECT_TRUE(WaitFor([&] { return panelSays("ＣＧモードになっていません。"); }));

    // The command line's patch beside the open window: no second copy's refusal.
    TProcess batch = desktop.StartApp({}, {"--patch", save.string()});
    EXPECT_EQ(batch.WaitExit(), 0);
    EXPECT_EQ(Read(save), patched);
    EXPECT_TRUE(desktop.MessageBoxes(app.Pid()).empty());
    desktop.ClickCloseBox(*mainWindow);
    EXPECT_EQ(app.WaitExit(), 0);
}

// Holds a save so that whoever opens it waits in the kernel until it is let go
// (a write lease): a load or write of it lasts exactly as long as the test wants.
class THeldSave {
public:
    explicit THeldSave(const std::filesystem::path &path) : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        // The kernel tells the holder of each open with SIGIO, which would end us.
        FOldSigio = ::signal(SIGIO, SIG_IGN);
        if (FFd < 0 || ::fcntl(FFd, F_SETLEASE, F_WRLCK) != 0)
            throw std::runtime_error("no lease on " + path.string());
    }
    ~THeldSave()
    {
        ::close(FFd);
        ::signal(SIGIO, FOldSigio);
    }
    THeldSave(const THeldSave &) = delete;
    THeldSave &operator=(const THeldSave &) = delete;

private:
    int FFd;
    sighandler_t FOldSigio;
};

TEST(WriteCommand, TheBusyPointerShowsForTheLengthOfALoadAndOfAWrite)
{
    TDesktop desktop;
    const auto save = desktop.Home() / "DATA1.ztv";
    Write(save, TBytes(64, 0x20));
    // Away from our windows: the desktop's own pointer.
    ASSERT_TRUE(desktop.Run({"xdotool", "mousemove", "0", "0"}));
    const auto desktops = desktop.PointerShape();
    ASSERT_TRUE(desktops);
    std::optional<TWindowId> window;
    const auto shapeOverWindow = [&] {
        const TRect client = desktop.ClientGeometry(*window);
        desktop.Run({"xdotool", "mousemove", std::to_string(client.CenterX()), std::to_string(client.Y + 96)});
        return desktop.PointerShape();
    };

    std::optional<TProcess> app;
    std::optional<std::string> whileLoading;
    {
        const THeldSave held(save);
        // The file manager's "Open with": the load starts as the window comes up.
        app = desktop.StartApp({}, {save.string()});
        window = desktop.WaitForWindow(kMainTitle, app->Pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(WaitFor([&] { return (whileLoading = shapeOverWindow()) != desktops; }))
            << "our window shows no pointer of its own while loading";
    }
    ASSERT_TRUE(WaitFor([&] { return Find(desktop, app->Pid(), "label", save.string()).has_value(); }))
        << "the load did not finish";
    ASSERT_TRUE(desktop.MessageBoxes(app->Pid()).empty()) << "the load failed";
    // The usual pointer over the window, once the same twice over; a window
    // that never showed another shows the desktop's.
    std::optional<std::string> idle;
    ASSERT_TRUE(WaitFor([&] { return std::exchange(idle, shapeOverWindow()) == idle; }));
    EXPECT_NE(whileLoading, idle) << "no busy pointer while loading";
    const auto busy = [&] {
        const auto shape = shapeOverWindow();
        return shape != idle && shape != desktops;
    };

    const auto option = Find(desktop, app->Pid(), "check box", "ＣＧモード");
    ASSERT_TRUE(option);
    desktop.Click(option->Extents.CenterX(), option->Extents.CenterY());
    ASSERT_TRUE(WaitFor([&] {
        const auto ticked = Find(desktop, app->Pid(), "check box", "ＣＧモード");
        return ticked && ticked->Checked;
    }));
    const auto write = Find(desktop, app->Pid(), "push button", "ファイル書き込み");
    ASSERT_TRUE(write);
    {
        const THeldSave held(save);
        desktop.Click(write->Extents.CenterX(), write->Extents.CenterY());
        EXPECT_TRUE(WaitFor(busy)) << "no busy pointer while writing";
    }
    const auto box = desktop.WaitForMessageBox(app->Pid());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Text, "データを書き換えました。");
    EXPECT_TRUE(WaitFor([&] { return !busy(); })) << "still busy over the answer";
    EXPECT_EQ(Read(save)[3], 0xFD);
}

} // namespace
