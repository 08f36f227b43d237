// The installed pelnax, started the way its menu entry starts it, on a desktop
// of its own: it comes up once only, finds its help file where it was
// installed, and keeps its window placement in the user's config directory;
// started by the file manager with a save, or with Qt's options and a save
// after "--", it has that save loaded.
// Usage: installed_smoke PREFIX/share/applications/ID.desktop

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

fs::path gEntry;

// The rest of the first line that starts with `start`, or empty.
std::string LineAfter(const fs::path &file, const std::string &start)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(start))
            return line.substr(start.size());
    return {};
}

const fs::path &Prefix()
{
    static const fs::path prefix = gEntry.parent_path().parent_path().parent_path();
    return prefix;
}

// The entry's command as a launcher runs it: its %f field is the file the
// program was asked to open, or goes when there is none.
std::vector<std::string> EntryCommand(const std::string &file = {})
{
    std::istringstream words(LineAfter(gEntry, "Exec="));
    std::vector<std::string> argv;
    for (std::string word; words >> word;) {
        if (word != "%f")
            argv.push_back(word);
        else if (!file.empty())
            argv.push_back(file);
    }
    return argv;
}

// The menu runs the command through PATH, on which the installed bin/ comes first.
void PutInstalledBinFirstOnPath()
{
    const char *path = std::getenv("PATH");
    ::setenv("PATH", (Prefix() / "bin").string().append(":").append(path ? path : "/usr/bin:/bin").c_str(), 1);
}

TEST(Installed, StartsFromItsMenuEntryOnceOnlyAndShowsHelpTopic1)
{
    const fs::path binary = Prefix() / "bin" / "pelnax";
    const fs::path help = Prefix() / "share" / "pelnax" / "PELNAX.hlp";
    const std::vector<std::string> command = EntryCommand();
    const std::string topic1 = LineAfter(help, "@topic 1 ");
    ASSERT_FALSE(command.empty()) << "no Exec line in " << gEntry;
    ASSERT_FALSE(topic1.empty()) << "no topic 1 in " << help;
    // Looked for first, a help file beside the binary would hide the installed one.
    ASSERT_FALSE(fs::exists(binary.parent_path() / "PELNAX.hlp"));

    PutInstalledBinFirstOnPath();
    TDesktop desktop;
    // Nor may the working directory hold a help file.
    fs::current_path(desktop.Home());

    TProcess first = desktop.Start(command);
    const auto main = desktop.WaitForWindow("ＺＡＮＴＯＲＥ", first.Pid());
    ASSERT_TRUE(main) << "no main window";
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(first.Pid()) + "/exe"), binary);

    // Given a save, as the file manager gives it, a second copy still only says so.
    TProcess second = desktop.Start(EntryCommand((desktop.Home() / "DATA1.ztv").string()));
    const auto box = desktop.WaitForMessageBox(second.Pid());
    ASSERT_TRUE(box) << "the second copy showed no message";
    EXPECT_EQ(box->Text, "すでに起動しています");
    ASSERT_TRUE(desktop.ClickButton(second.Pid(), "OK"));
    EXPECT_EQ(second.WaitExit(), 0);
    ASSERT_TRUE(first.Running());

    ASSERT_TRUE(desktop.ClickButton(first.Pid(), "Ｈｅｌｐ．．．"));
    const std::string helpTitle = topic1 + " - PELNAX.hlp";
    const auto helpWindow = desktop.WaitForWindow(helpTitle, first.Pid());
    ASSERT_TRUE(helpWindow) << "no topic 1 from " << help;

    // Closed first: while it is open, openbox may close it instead of the main
    // window, whichever of the two is active when the keys arrive.
    desktop.PressKeys(*helpWindow, "Escape");
    ASSERT_TRUE(WaitFor([&] { return !desktop.WaitForWindow(helpTitle, first.Pid(), 0ms); }))
        << "the help stays open";
    desktop.PressKeys(*main, "alt+F4");
    EXPECT_EQ(first.WaitExit(), 0);
    EXPECT_TRUE(fs::is_regular_file(desktop.ConfigHome() / "pelnax" / "HKEY_LOCAL_MACHINE.reg"))
        << "no placement store in the config directory";
}

// With `shown` on its status bar, 「ファイル書き込み」 answers: the save is
// loaded. Closed afterwards.
void ExpectLoadedThenClose(const TDesktop &desktop, TProcess &app, const fs::path &save, const std::string &shown)
{
    ASSERT_TRUE(desktop.WaitForWindow("ＺＡＮＴＯＲＥ", app.Pid())) << "no main window";
    ASSERT_TRUE(WaitFor([&] {
        for (const TAccessible &object : desktop.AccessibleTree(app.Pid()))
            if (object.Role == "label" && object.Name == shown)
                return true;
        return false;
    })) << "the status bar does not show "
        << shown;
    // Enabled, the write command answers; with nothing ticked it writes nothing.
    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "ファイル書き込み"));
    const auto box = desktop.WaitForMessageBox(app.Pid());
    ASSERT_TRUE(box) << "「ファイル書き込み」 is not enabled";
    EXPECT_EQ(box->Text, "一つもチェックされてません");
    EXPECT_FALSE(fs::exists(save.parent_path() / (save.stem().string() + ".BAK")));
    ASSERT_TRUE(desktop.ClickButton(app.Pid(), "OK"));
    ASSERT_TRUE(WaitFor([&] { return desktop.MessageBoxes(app.Pid()).empty(); }));
    desktop.PressKeys(*desktop.WaitForWindow("ＺＡＮＴＯＲＥ", app.Pid()), "alt+F4");
    EXPECT_EQ(app.WaitExit(), 0);
}

fs::path MakeSave(const TDesktop &desktop, const std::string &name)
{
    const fs::path save = desktop.Home() / "save" / name;
    fs::create_directories(save.parent_path());
    std::ofstream(save, std::ios::binary) << std::string(64, '\x01');
    return save;
}

TEST(Installed, OpensTheSaveTheFileManagerGivesIt)
{
    PutInstalledBinFirstOnPath();
    TDesktop desktop;
    const fs::path save = MakeSave(desktop, "DATA1.ztv");
    TProcess app = desktop.Start(EntryCommand(save.string()));
    ExpectLoadedThenClose(desktop, app, save, save.string());
}

// Qt reads the options before "--" only: a save named like one of its own
// (which Qt would take, value or not) is the save.
TEST(Installed, TakesQtsOptionsBeforeTheEndOfTheOptionsAndTheSaveAfterIt)
{
    PutInstalledBinFirstOnPath();
    TDesktop desktop;
    const fs::path save = MakeSave(desktop, "-platform");
    fs::current_path(save.parent_path());
    TProcess app = desktop.Start({"pelnax", "-reverse", "--", "-platform"});
    ExpectLoadedThenClose(desktop, app, save, "-platform");
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " PREFIX/share/applications/ID.desktop\n";
        return 2;
    }
    gEntry = fs::absolute(argv[1]);
    return RUN_ALL_TESTS();
}
