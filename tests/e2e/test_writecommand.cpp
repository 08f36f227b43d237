// The real binary patches a real save: load it through the file dialog, tick
// the option, write, read the answer, then look at both files on disk.

#include <fstream>
#include <iterator>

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

} // namespace
