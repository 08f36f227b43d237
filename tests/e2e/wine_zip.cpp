// The Windows zip as a player gets it: unzipped into a folder with a Japanese
// name and run from there under Wine, on a desktop of its own, with nothing
// of the build on Wine's search path. Windows programs are not on the
// accessibility bus: their windows are found by title and driven by mouse
// and keyboard at the designed places; screenshots of each step go to the
// folder named on the command line.
// Usage: wine_zip_tests ZIP SCREENSHOT_FOLDER

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "desktop.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

fs::path gZip, gShots;

using TBytes = std::string;

TBytes Contents(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TBytes Patched(TBytes bytes)
{
    return bytes.replace(0, 4, "\xFF\xFF\xFF\xFD");
}

// Centres of the main window's controls, as designed (forms/Unit1.ui).
constexpr int kCheckBox1X = 60, kCheckBox1Y = 48;
constexpr int kButtonX = 100, kButton1Y = 116, kButton2Y = 156, kButton3Y = 196, kButton4Y = 236, kButton5Y = 276;

// The original, a 32-bit program, kept its placements in the registry's 32-bit
// view (`/reg:32`), and Windows its standard users' below WOW6432Node.
const char kMachineKey[] = "HKLM\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1";
const char kVirtualKey[]
    = "HKCU\\Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\ZUK\\ZANTORE\\PELNAX\\UNIT1";

// One desktop, one Wine prefix and one unzipped copy for all tests; each test
// starts with no placements stored.
class WineZip : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gDesktop = std::make_unique<TDesktop>();
        gRoot = gDesktop->Home();
        gFolder = gRoot / "ゲーム" / "改造ツール";
        fs::create_directories(gFolder.parent_path());
        ASSERT_TRUE(gDesktop->Run({"unzip", "-q", gZip.string(), "-d", gFolder.parent_path().string()}, 60s));
        fs::rename(gFolder.parent_path() / gZip.stem(), gFolder);
        ASSERT_TRUE(fs::exists(gFolder / "pelnax.exe"));
        // Made without a display, and settled, before any window is to appear on ours.
        ASSERT_TRUE(gDesktop->Run({"env", "-u", "DISPLAY", "WINEPREFIX=" + Prefix().string(), "WINEDEBUG=-all",
                                   "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d", "sh", "-c",
                                   "wineboot --init && wineserver -w"},
                                  300s));
    }
    static void TearDownTestSuite()
    {
        Wine({"wineserver", "-k"});
        gDesktop.reset();
    }
    void SetUp() override { ForgetPlacements(); }
    static void ForgetPlacements()
    {
        for (const char *view : {"/reg:32", "/reg:64"})
            Wine({"wine", "reg", "delete", "HKLM\\SOFTWARE\\ZUK", "/f", view});
        for (const char *key : {"SOFTWARE\\ZUK", "SOFTWARE\\WOW6432Node\\ZUK"})
            Wine({"wine", "reg", "delete", std::string("HKCU\\Software\\Classes\\VirtualStore\\MACHINE\\") + key,
                  "/f"});
    }

    static fs::path Prefix() { return gRoot / "wineprefix"; }
    static fs::path Drive() { return Prefix() / "drive_c"; }
    // The virtual store of Wine's user: %LOCALAPPDATA%\VirtualStore.
    static fs::path VirtualStore()
    {
        return Drive() / "users" / ::getpwuid(::getuid())->pw_name / "AppData" / "Local" / "VirtualStore";
    }
    static std::vector<std::string> WineEnvironment()
    {
        return {"WINEPREFIX=" + Prefix().string(), "WINEDEBUG=-all",
                "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d", "LANG=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8"};
    }
    // A Wine tool's output; nullopt when it failed.
    static std::optional<std::string> Wine(std::vector<std::string> argv)
    {
        std::vector<std::string> command = {"env"};
        for (const auto &variable : WineEnvironment())
            command.push_back(variable);
        command.insert(command.end(), argv.begin(), argv.end());
        return gDesktop->Run(command, 60s);
    }
    // pelnax.exe, started from its own folder as Explorer starts it.
    static TProcess StartPelnax()
    {
        std::vector<std::string> command = {"env", "-C", gFolder.string()};
        for (const auto &variable : WineEnvironment())
            command.push_back(variable);
        command.insert(command.end(), {"wine", "pelnax.exe"});
        return gDesktop->Start(command);
    }
    // A stored double word, or nullopt when `wine reg query` does not show it
    // in that view of the registry.
    static std::optional<long> Stored(const char *key, const char *name, const char *view = "/reg:32")
    {
        const auto shown = Wine({"wine", "reg", "query", key, "/v", name, view});
        std::smatch match;
        if (!shown
            || !std::regex_search(*shown, match,
                                  std::regex(std::string(name) + R"(\s+REG_DWORD\s+0x([0-9a-fA-F]+))")))
            return std::nullopt;
        return static_cast<long>(static_cast<std::int32_t>(std::stoul(match[1], nullptr, 16)));
    }
    // The rightmost column of dark ink in `width` × `height` pixels of the screen
    // at `x`, `y`; -1 when there is none.
    static int RightmostInk(const std::string &png, int x, int y, int width, int height)
    {
        std::ostringstream crop;
        crop << width << "x" << height << "+" << x << "+" << y;
        const auto gray = gDesktop->Run(
            {"convert", png, "-crop", crop.str(), "+repage", "-colorspace", "Gray", "-depth", "8", "gray:-"});
        int rightmost = -1;
        if (gray && gray->size() == static_cast<std::size_t>(width) * height)
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    if (static_cast<unsigned char>((*gray)[static_cast<std::size_t>(row) * width + column]) < 96)
                        rightmost = std::max(rightmost, column);
        return rightmost;
    }
    static void Screenshot(const std::string &step)
    {
        gDesktop->Screenshot(
            gShots
            / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + step + ".png"));
    }
    // 「終了」, then 「はい」 in its question.
    static void Quit(TProcess &pelnax, TWindowId main)
    {
        gDesktop->ClickIn(main, kButtonX, kButton3Y);
        const auto question = gDesktop->WaitForWindow("終了");
        ASSERT_TRUE(question) << "no question on 終了";
        Screenshot("quit");
        gDesktop->PressKeys(*question, "alt+y");
        EXPECT_EQ(pelnax.WaitExit(), 0);
    }

    // 「ファイル読み込み」, and the save `path` (as Windows names it) chosen in its dialog.
    // The screenshots' names start with `step`.
    static void Choose(TWindowId main, const std::string &path, const std::string &step = "")
    {
        gDesktop->ClickIn(main, kButtonX, kButton1Y);
        const auto dialog = gDesktop->WaitForWindow("開く");
        ASSERT_TRUE(dialog) << "no file dialog";
        Screenshot(step + "dialog");
        // Typed, Japanese characters would not reach a Windows program: the path is pasted.
        const fs::path typed = gRoot / "typed.txt";
        std::ofstream(typed) << path;
        TProcess clipboard = gDesktop->Start({"xclip", "-selection", "clipboard", "-quiet", "-in", typed.string()});
        gDesktop->PressKeys(*dialog, "ctrl+v");
        gDesktop->PressKeys(*dialog, "Return");
        ASSERT_TRUE(WaitFor([&] { return !gDesktop->WaitForWindow("開く", 0, 0ms); }));
        Screenshot(step + "loaded");
    }
    // 「ファイル書き込み」 pressed, with 「ＣＧモード」 ticked first when `tick`, its
    // message seen and closed.
    static void WriteCgMode(TWindowId main, bool tick = true, const std::string &step = "")
    {
        if (tick)
            gDesktop->ClickIn(main, kCheckBox1X, kCheckBox1Y);
        gDesktop->ClickIn(main, kButtonX, kButton2Y);
        const auto written = gDesktop->WaitForWindow("pelnax");
        ASSERT_TRUE(written) << "no message after the write";
        Screenshot(step + "written");
        gDesktop->PressKeys(*written, "Return");
        ASSERT_TRUE(WaitFor([&] { return !gDesktop->WaitForWindow("pelnax", 0, 0ms); })) << "the message stays";
    }

    // The window titled `title` that the main window's button at `buttonY`
    // opens, shown and closed again by its close box.
    static void ShowAndClose(TWindowId main, int buttonY, const std::string &title, const std::string &step)
    {
        gDesktop->ClickIn(main, kButtonX, buttonY);
        const auto shown = gDesktop->WaitForWindow(title);
        ASSERT_TRUE(shown) << "no window " << title;
        Screenshot(step);
        gDesktop->ClickCloseBox(*shown);
        EXPECT_TRUE(WaitFor([&] { return !gDesktop->WaitForWindow(title, 0, 0ms); })) << title << " stays open";
    }

    static inline std::unique_ptr<TDesktop> gDesktop;
    static inline fs::path gRoot, gFolder;
};

TEST_F(WineZip, CarriesOneRunTimeForTheProgramAndQt)
{
    // The program and Qt share the compiler's run-time DLLs from the folder.
    const auto imports = gDesktop->Run({"x86_64-w64-mingw32-objdump", "-p", (gFolder / "pelnax.exe").string()});
    ASSERT_TRUE(imports);
    for (const char *dll : {"libstdc++-6.dll", "Qt6Widgets.dll"}) {
        EXPECT_NE(imports->find(std::string("DLL Name: ") + dll), std::string::npos) << dll;
        EXPECT_TRUE(fs::exists(gFolder / dll)) << dll;
    }
    for (const char *file :
         {"PELNAX.hlp", "platforms/qwindows.dll", "translations/qtbase_ja.qm", "README-Windows.txt",
          "libgcc_s_seh-1.dll", "libwinpthread-1.dll", "fonts/ipagp.ttf", "fonts/IPA-Font-License.txt"})
        EXPECT_TRUE(fs::exists(gFolder / file)) << file;
}

TEST_F(WineZip, ItsHelpSpeaksOfWindows)
{
    const TBytes help = Contents(gFolder / "PELNAX.hlp");
    EXPECT_EQ(help.find("/home/"), std::string::npos) << "a Linux path in the help";
    for (const char *text : {"C:\\Games\\ZANTORE\\SAVE\\DATA1.BAK", "VirtualStore", "エクスプローラー"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST_F(WineZip, StartsFromAJapaneseFolderOnceOnly)
{
    TProcess first = StartPelnax();
    const auto main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main) << "no main window";
    Screenshot("main");
    // Drawn in the proportional gothic the zip carries, 「ＣＧモード」 ends
    // inside its check box; a fixed-width face runs to the box's edge and is cut.
    const TRect client = gDesktop->ClientGeometry(*main);
    const std::string shot = (gShots / "StartsFromAJapaneseFolderOnceOnly-main.png").string();
    const int ink = RightmostInk(shot, client.X + 8 + 40, client.Y + 8 + 32, 97, 17);
    EXPECT_GE(ink, 40) << "no caption in the check box";
    EXPECT_LT(ink, 97 - 4) << "「ＣＧモード」 runs to the check box's edge: not the proportional face";

    TProcess second = StartPelnax();
    const auto refusal = gDesktop->WaitForWindow("pelnax", 0, 120s);
    ASSERT_TRUE(refusal) << "the second copy showed no message";
    Screenshot("second-copy");
    gDesktop->PressKeys(*refusal, "Return");
    EXPECT_EQ(second.WaitExit(60s), 0);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 5s), main);

    // The help file is found beside the executable, in the Japanese folder.
    ShowAndClose(*main, kButton4Y, "ＺＡＮＴＯＲＥ 改造プログラムの使い方 - PELNAX.hlp", "help");
    ShowAndClose(*main, kButton5Y, "About...", "about");
    Quit(first, *main);
}

TEST_F(WineZip, LoadsAndWritesASaveWithAJapaneseName)
{
    const fs::path save = gRoot / "セーブ" / "データ１.ztv", backup = gRoot / "セーブ" / "データ１.BAK";
    fs::create_directories(save.parent_path());
    const TBytes original = "ZANTORE save\x01\x02\x03";
    std::ofstream(save, std::ios::binary) << original;

    TProcess pelnax = StartPelnax();
    const auto main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main) << "no main window";
    Choose(*main, "Z:" + save.string());
    WriteCgMode(*main);
    EXPECT_EQ(Contents(backup), original);
    EXPECT_EQ(Contents(save), Patched(original));
    Quit(pelnax, *main);
}

TEST_F(WineZip, PatchesTheGamesCopyInTheVirtualStoreAndBacksItUpThere)
{
    // A game below Program Files (x86) whose save Windows redirected, for a
    // standard user, into the virtual store, where the game reads it from now on.
    const fs::path game = Drive() / "Program Files (x86)" / "ZANTORE" / "SAVE";
    const fs::path copy = VirtualStore() / "Program Files (x86)" / "ZANTORE" / "SAVE";
    fs::create_directories(game);
    fs::create_directories(copy);
    const TBytes stale = "ZANTORE stale save", newer = "ZANTORE newer save";
    std::ofstream(game / "DATA1.ztv", std::ios::binary) << stale;
    std::ofstream(copy / "DATA1.ztv", std::ios::binary) << newer;

    TProcess pelnax = StartPelnax();
    const auto main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main) << "no main window";
    Choose(*main, "C:\\Program Files (x86)\\ZANTORE\\SAVE\\DATA1.ztv");
    WriteCgMode(*main);
    EXPECT_EQ(Contents(copy / "DATA1.ztv"), Patched(newer));
    EXPECT_EQ(Contents(copy / "DATA1.BAK"), newer);
    EXPECT_EQ(Contents(game / "DATA1.ztv"), stale);
    EXPECT_FALSE(fs::exists(game / "DATA1.BAK"));

    // Opened again, in the game's folder, the dialog offers the store's twin
    // of it in its side bar (its screenshot "dialog" shows it).
    Choose(*main, "C:\\Program Files (x86)\\ZANTORE\\SAVE\\DATA1.ztv");
    Quit(pelnax, *main);
}

TEST_F(WineZip, WritesASaveThatProgramFilesDeniesIntoTheVirtualStore)
{
    // Wine lets its user write everywhere. What Windows denies a standard user
    // below Program Files, the file system denies here for real: the game's
    // folder and save made immutable, which root cannot write either.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make the game's folder immutable";
    const fs::path game = Drive() / "Program Files (x86)" / "ZANTORE2" / "SAVE";
    const fs::path copy = VirtualStore() / "Program Files (x86)" / "ZANTORE2" / "SAVE";
    fs::create_directories(game);
    const TBytes save = "ZANTORE save, never redirected";
    std::ofstream(game / "DATA1.ztv", std::ios::binary) << save;
    const std::vector<std::string> locked = {game.string(), (game / "DATA1.ztv").string()};
    std::vector<std::string> lock = {"chattr", "+i"};
    lock.insert(lock.end(), locked.begin(), locked.end());
    if (!gDesktop->Run(lock))
        GTEST_SKIP() << "this file system cannot make " << game << " immutable";
    const struct TUnlock {
        std::vector<std::string> Command;
        ~TUnlock() { gDesktop->Run(Command); }
    } unlock{[&] {
        std::vector<std::string> command = {"chattr", "-i"};
        command.insert(command.end(), locked.begin(), locked.end());
        return command;
    }()};

    TProcess pelnax = StartPelnax();
    const auto main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main) << "no main window";
    Choose(*main, "C:\\Program Files (x86)\\ZANTORE2\\SAVE\\DATA1.ztv");
    WriteCgMode(*main);
    EXPECT_EQ(Contents(copy / "DATA1.ztv"), Patched(save)); // its folders made
    EXPECT_EQ(Contents(copy / "DATA1.BAK"), save);
    EXPECT_EQ(Contents(game / "DATA1.ztv"), save);
    EXPECT_EQ(std::distance(fs::directory_iterator(game), fs::directory_iterator()), 1);
    Quit(pelnax, *main);
}

TEST_F(WineZip, StoresItsPlacementInTheRegistryAndReopensThereOrWhereTheVirtualStoreSays)
{
    TProcess first = StartPelnax();
    auto main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main) << "no main window";
    const TRect opened = gDesktop->ClientGeometry(*main);
    ASSERT_TRUE(gDesktop->Run({"xdotool", "windowmove", std::to_string(*main), "150", "120"}));
    ASSERT_TRUE(WaitFor([&] { return gDesktop->ClientGeometry(*main) != opened; })) << "the window did not move";
    const TRect closedAt = gDesktop->ClientGeometry(*main);
    Quit(first, *main);
    const auto left = Stored(kMachineKey, "Left"), top = Stored(kMachineKey, "Top");
    ASSERT_TRUE(left && top) << "no placement under " << kMachineKey;
    const auto width = Stored(kMachineKey, "Width"), height = Stored(kMachineKey, "Height");
    ASSERT_TRUE(width && height) << "no size under " << kMachineKey;
    EXPECT_FALSE(Stored(kMachineKey, "Left", "/reg:64")) << "a placement in the 64-bit view";

    TProcess again = StartPelnax();
    main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main);
    EXPECT_TRUE(WaitFor([&] { return gDesktop->ClientGeometry(*main) == closedAt; }))
        << gDesktop->ClientGeometry(*main) << " instead of " << closedAt;
    Quit(again, *main);

    // Placements the original left, only where it kept them.
    ForgetPlacements();
    const int seededX = 90, seededY = 60;
    for (const auto &[name, value] : {std::pair{"Left", *left + seededX}, std::pair{"Top", *top + seededY},
                                      std::pair{"Width", *width}, std::pair{"Height", *height}})
        ASSERT_TRUE(Wine({"wine", "reg", "add", kMachineKey, "/v", name, "/t", "REG_DWORD", "/d",
                          std::to_string(value), "/f", "/reg:32"}));
    TProcess seeded = StartPelnax();
    main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main);
    const TRect original{closedAt.X + seededX, closedAt.Y + seededY, closedAt.Width, closedAt.Height};
    EXPECT_TRUE(WaitFor([&] { return gDesktop->ClientGeometry(*main) == original; }))
        << gDesktop->ClientGeometry(*main) << " instead of " << original;
    Screenshot("32-bit-view");
    Quit(seeded, *main);

    // What Windows kept for a standard user is read before HKEY_LOCAL_MACHINE.
    const int shiftX = 200, shiftY = 150;
    ASSERT_TRUE(Wine({"wine", "reg", "add", kVirtualKey, "/v", "Left", "/t", "REG_DWORD", "/d",
                      std::to_string(*left + shiftX), "/f"}));
    ASSERT_TRUE(Wine({"wine", "reg", "add", kVirtualKey, "/v", "Top", "/t", "REG_DWORD", "/d",
                      std::to_string(*top + shiftY), "/f"}));
    TProcess virtualised = StartPelnax();
    main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main);
    const TRect expected{closedAt.X + shiftX, closedAt.Y + shiftY, closedAt.Width, closedAt.Height};
    EXPECT_TRUE(WaitFor([&] { return gDesktop->ClientGeometry(*main) == expected; }))
        << gDesktop->ClientGeometry(*main) << " instead of " << expected;
    Screenshot("virtual-store");
    Quit(virtualised, *main);
}

// 90 full-width characters of folders: 270 bytes in the program's code page.
TEST_F(WineZip, WritesASaveDeeperThan260BytesWithItsBackupBesideIt)
{
    std::string first, second;
    for (int i = 0; i < 45; ++i)
        first += "ソ";
    for (int i = 0; i < 15; ++i)
        second += "セーブ";
    const fs::path top = gRoot / "深い", save = top / first / second / "DATA1.ztv";
    fs::create_directories(save.parent_path());
    ASSERT_GT(("Z:" + save.string()).size(), 260u);
    const TBytes original = "a deep save\x01\x02";
    std::ofstream(save, std::ios::binary) << original;

    TProcess pelnax = StartPelnax();
    const auto main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main) << "no main window";
    Choose(*main, "Z:" + save.string());
    WriteCgMode(*main, true);
    EXPECT_EQ(Contents(save.parent_path() / "DATA1.BAK"), original);
    EXPECT_EQ(Contents(save), Patched(original));
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(top))
        if (!entry.is_directory())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{save.parent_path() / "DATA1.BAK", save}));
    Quit(pelnax, *main);
}

// A backup chosen as the save, deeper than MAX_PATH: refused as at a short
// path, and the player's original kept.
TEST_F(WineZip, RefusesADeepBackupChosenAsTheSave)
{
    const fs::path bak = gRoot / "控え" / std::string(120, 'b') / std::string(120, 'c') / "DATA1.BAK";
    fs::create_directories(bak.parent_path());
    ASSERT_GT(("Z:" + bak.string()).size(), 260u);
    const TBytes original = "the original save\x01\x02";
    std::ofstream(bak, std::ios::binary) << original;

    TProcess pelnax = StartPelnax();
    const auto main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main) << "no main window";
    Choose(*main, "Z:" + bak.string());
    WriteCgMode(*main, true);
    EXPECT_EQ(Contents(bak), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(bak.parent_path()), fs::directory_iterator()), 1);
    Quit(pelnax, *main);
}

// As a player on Linux keeps saves: a link to the game's folder. The link
// stays, its target is patched, the backup is beside the link.
TEST_F(WineZip, WritesTheTargetOfALinkedSave)
{
    const fs::path target = gRoot / "ゲーム本体" / "DATA2.ztv", link = gRoot / "リンク" / "DATA2.ztv";
    fs::create_directories(target.parent_path());
    fs::create_directories(link.parent_path());
    const TBytes original = "a linked save\x05";
    std::ofstream(target, std::ios::binary) << original;
    fs::create_symlink(target, link);

    TProcess pelnax = StartPelnax();
    const auto main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main) << "no main window";
    Choose(*main, "Z:" + link.string());
    WriteCgMode(*main, true);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(Contents(target), Patched(original));
    EXPECT_EQ(Contents(link.parent_path() / "DATA2.BAK"), original);
    EXPECT_FALSE(fs::exists(target.parent_path() / "DATA2.BAK"));
    Quit(pelnax, *main);
}

// Without write permission Wine shows the save read-only. The write is
// refused; once writable, the save is written and backed up, and the backup
// made of the read-only save is no bar to that.
TEST_F(WineZip, WritesAReadOnlySaveOnceItIsWritable)
{
    const fs::path save = gRoot / "CD" / "DATA3.ztv", backup = gRoot / "CD" / "DATA3.BAK";
    fs::create_directories(save.parent_path());
    const TBytes original = "from a CD\x07\x08";
    std::ofstream(save, std::ios::binary) << original;
    fs::permissions(save, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    TProcess pelnax = StartPelnax();
    const auto main = gDesktop->WaitForWindow("ＺＡＮＴＯＲＥ", 0, 120s);
    ASSERT_TRUE(main) << "no main window";
    Choose(*main, "Z:" + save.string(), "read-only-");
    WriteCgMode(*main, true, "read-only-");
    EXPECT_EQ(Contents(save), original);
    fs::permissions(save, fs::perms::owner_write, fs::perm_options::add);
    Choose(*main, "Z:" + save.string(), "writable-");
    WriteCgMode(*main, false, "writable-");
    EXPECT_EQ(Contents(save), Patched(original));
    EXPECT_EQ(Contents(backup), original);
    EXPECT_NE(fs::status(backup).permissions() & fs::perms::owner_write, fs::perms::none);
    Quit(pelnax, *main);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ZIP SCREENSHOT_FOLDER\n", argv[0]);
        return 2;
    }
    gZip = fs::absolute(argv[1]);
    gShots = fs::absolute(argv[2]);
    fs::create_directories(gShots);
    return RUN_ALL_TESTS();
}
