// The installed pelnax, started the way its menu entry starts it, on a desktop
// of its own: it comes up once only, finds its help file where it was
// installed, and keeps its window placement in the user's config directory.
// Usage: installed_smoke PREFIX/share/applications/ID.desktop

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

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

TEST(Installed, StartsFromItsMenuEntryOnceOnlyAndShowsHelpTopic1)
{
    const fs::path prefix = gEntry.parent_path().parent_path().parent_path();
    const fs::path binary = prefix / "bin" / "pelnax";
    const fs::path help = prefix / "share" / "pelnax" / "PELNAX.hlp";
    const std::string command = LineAfter(gEntry, "Exec=");
    const std::string topic1 = LineAfter(help, "@topic 1 ");
    ASSERT_FALSE(command.empty()) << "no Exec line in " << gEntry;
    ASSERT_FALSE(topic1.empty()) << "no topic 1 in " << help;
    // Looked for first, a help file beside the binary would hide the installed one.
    ASSERT_FALSE(fs::exists(binary.parent_path() / "PELNAX.hlp"));

    // The menu runs the command through PATH, on which the installed bin/ comes first.
    const char *path = std::getenv("PATH");
    ::setenv("PATH", (prefix / "bin").string().append(":").append(path ? path : "/usr/bin:/bin").c_str(), 1);
    Desktop desktop;
    // Nor may the working directory hold a help file.
    fs::current_path(desktop.Home());

    Process first = desktop.Start({command});
    const auto main = desktop.WaitForWindow("ＺＡＮＴＯＲＥ", first.Pid());
    ASSERT_TRUE(main) << "no main window";
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(first.Pid()) + "/exe"), binary);

    Process second = desktop.Start({command});
    const auto box = desktop.WaitForMessageBox(second.Pid());
    ASSERT_TRUE(box) << "the second copy showed no message";
    EXPECT_EQ(box->text, "すでに起動しています");
    ASSERT_TRUE(desktop.ClickButton(second.Pid(), "OK"));
    EXPECT_EQ(second.WaitExit(), 0);
    ASSERT_TRUE(first.Running());

    ASSERT_TRUE(desktop.ClickButton(first.Pid(), "Ｈｅｌｐ．．．"));
    ASSERT_TRUE(desktop.WaitForWindow(topic1 + " - PELNAX.hlp", first.Pid())) << "no topic 1 from " << help;

    // The help window may cover the main window's close box; openbox closes the active window.
    desktop.PressKeys(*main, "alt+F4");
    EXPECT_EQ(first.WaitExit(), 0);
    EXPECT_TRUE(fs::is_regular_file(desktop.ConfigHome() / "pelnax" / "HKEY_LOCAL_MACHINE.reg"))
        << "no placement store in the config directory";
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
