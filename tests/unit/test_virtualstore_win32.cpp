// The save the game reads is the one patched: a game below Program Files
// whose saves Windows keeps in the user's virtual store, with the components
// doing what the write command does. The virtual store is a folder of the
// test's own; what a standard user is denied, a seam denies, since Wine lets
// everyone write everywhere.

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <utility>
#include <windows.h>

#include "components/zukbkup.h"
#include "components/zukfileio.h"
#include "fixtures.h"
#include "platform/core/fileutil.h"
#include "platform/core/virtualstore.h"

namespace {

std::string ProgramFilesX86()
{
    char folder[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableA("ProgramFiles(x86)", folder, sizeof folder);
    return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}

bool Exists(const std::string &path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> Names(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A game's save folder below Program Files (x86), its twin in a virtual store
// of the test's own, and, while `standardUser`, writes below the game's folder
// denied as Windows denies them to a standard user.
class VirtualStore : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ProgramFilesX86().empty());
        game = ProgramFilesX86() + "\\pelnax-test-" + std::to_string(::GetCurrentProcessId());
        ASSERT_TRUE(std::filesystem::create_directories(game + "\\SAVE"));
        gStore = store.Root();
        gGame = game;
        twinFolder = gStore + game.substr(2) + "\\SAVE";
        FSystemRoot = std::exchange(VirtualStoreRoot, [] { return gStore; });
    }
    void TearDown() override
    {
        VirtualStoreRoot = FSystemRoot;
        if (FSystemProbe)
            WriteDenied = FSystemProbe;
        std::error_code ignored;
        std::filesystem::remove_all(game, ignored);
    }
    void BeStandardUser()
    {
        FSystemProbe = std::exchange(WriteDenied, [](const AnsiString &path) {
            return path.size() > gGame.size() && ::_strnicmp(path.c_str(), gGame.c_str(), gGame.size()) == 0;
        });
    }
    void MakeTwinFolder() { ASSERT_TRUE(std::filesystem::create_directories(twinFolder)); }

    // The write command's file steps on `chosen`, as the main window takes them.
    static void Patch(const std::string &chosen)
    {
        TZukFileDump dump;
        dump.FileName = chosen;
        ASSERT_TRUE(dump.LoadFile()) << dump.ErrMsg;
        TZukBackUpFile backUp;
        backUp.OrgFileName = chosen;
        ASSERT_TRUE(backUp.BackUp()) << backUp.ErrMsg;
        for (int i = 0; i < 4; ++i)
            dump.WriteByte(i < 3 ? 0xFF : 0xFD, i);
        ASSERT_TRUE(dump.SaveFile()) << dump.ErrMsg;
    }
    static TBytes Patched(TBytes content)
    {
        content[0] = content[1] = content[2] = 0xFF;
        content[3] = 0xFD;
        return content;
    }

    static inline std::string gStore, gGame;
    TTempDir store;
    std::string game, twinFolder;

private:
    TFolderLookup FSystemRoot = nullptr;
    TWriteProbe FSystemProbe = nullptr;
};

TEST_F(VirtualStore, TheGamesCopyIsLoadedBackedUpAndPatchedBesideItself)
{
    const TBytes stale = Pattern(64, 1), newer = Pattern(64, 2);
    WriteBytes(game + "\\SAVE\\DATA1.ztv", stale);
    MakeTwinFolder();
    WriteBytes(twinFolder + "\\DATA1.ztv", newer);

    // Named as a player may type it: other letter case, "/" and "..".
    Patch(ProgramFilesX86() + "/PELNAX-TEST-" + std::to_string(::GetCurrentProcessId()) + "/x/../save/data1.ztv");
    EXPECT_EQ(ReadBytes(twinFolder + "\\DATA1.ztv"), Patched(newer));
    EXPECT_EQ(ReadBytes(twinFolder + "\\DATA1.BAK"), newer);
    EXPECT_EQ(ReadBytes(game + "\\SAVE\\DATA1.ztv"), stale);
    EXPECT_FALSE(Exists(game + "\\SAVE\\DATA1.BAK"));

    // The backup's other steps find it there too.
    TZukBackUpFile backUp;
    backUp.OrgFileName = game + "\\SAVE\\DATA1.ztv";
    backUp.BackUpFileName = game + "\\SAVE\\DATA1.BAK";
    EXPECT_TRUE(FileExists(backUp.BackUpFileName));
    ASSERT_TRUE(backUp.Restore()) << backUp.ErrMsg;
    EXPECT_EQ(ReadBytes(twinFolder + "\\DATA1.ztv"), newer);
    ASSERT_TRUE(backUp.DeleteBackUp());
    EXPECT_FALSE(Exists(twinFolder + "\\DATA1.BAK"));
    EXPECT_FALSE(FileExists(backUp.BackUpFileName));
    EXPECT_EQ(ReadBytes(game + "\\SAVE\\DATA1.ztv"), stale);
}

TEST_F(VirtualStore, AWriteTheUserIsDeniedGoesIntoTheStoreWithItsBackUp)
{
    const TBytes save = Pattern(32, 3);
    WriteBytes(game + "\\SAVE\\DATA1.ztv", save);
    BeStandardUser();
    Patch(game + "\\SAVE\\DATA1.ztv");
    EXPECT_EQ(ReadBytes(twinFolder + "\\DATA1.ztv"), Patched(save)); // its folders made
    EXPECT_EQ(ReadBytes(twinFolder + "\\DATA1.BAK"), save);
    EXPECT_EQ(ReadBytes(game + "\\SAVE\\DATA1.ztv"), save);
    EXPECT_FALSE(Exists(game + "\\SAVE\\DATA1.BAK"));
}

TEST_F(VirtualStore, WhereTheStoreHasNothingAndTheUserMayWriteTheRealFileIsPatched)
{
    // Windows' own judgement of the folder, which Wine lets us write: the
    // backup's moment of trial leaves nothing behind.
    const TBytes save = Pattern(32, 4);
    WriteBytes(game + "\\SAVE\\DATA1.ztv", save);
    Patch(game + "\\SAVE\\DATA1.ztv");
    EXPECT_EQ(ReadBytes(game + "\\SAVE\\DATA1.ztv"), Patched(save));
    EXPECT_EQ(ReadBytes(game + "\\SAVE\\DATA1.BAK"), save);
    EXPECT_EQ(Names(game + "\\SAVE"), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
    EXPECT_TRUE(std::filesystem::is_empty(store.Root())) << "the virtual store gained files";
}

TEST_F(VirtualStore, AReadOnlySaveFailsWithTheNameOfTheFileMeant)
{
    // The read-only attribute is the player's own protection, not a denial
    // that Windows would redirect.
    const std::string path = game + "\\SAVE\\DATA1.ztv";
    WriteBytes(path, Pattern(16, 5));
    {
        const TWriteProtect locked(path);
        TZukFileDump dump;
        dump.FileName = path;
        ASSERT_TRUE(dump.LoadFile());
        EXPECT_FALSE(dump.SaveFile());
        EXPECT_EQ(dump.ErrMsg, "ﾌｧｲﾙ " + path + " を作成できません");
        EXPECT_TRUE(std::filesystem::is_empty(store.Root())) << "the virtual store gained files";
    }
    // A read-only copy in the store is the file the game reads, and named so.
    MakeTwinFolder();
    const std::string copy = twinFolder + "\\DATA1.ztv";
    WriteBytes(copy, Pattern(16, 6));
    const TWriteProtect locked(copy);
    TZukFileDump dump;
    dump.FileName = path;
    ASSERT_TRUE(dump.LoadFile());
    EXPECT_FALSE(dump.SaveFile());
    EXPECT_EQ(dump.ErrMsg, "ﾌｧｲﾙ " + copy + " を作成できません");
    EXPECT_EQ(ReadBytes(path), Pattern(16, 5));
}

TEST_F(VirtualStore, FilesOutsideTheVirtualisedFoldersAreNeverRedirected)
{
    BeStandardUser();
    TTempDir saves;
    const std::string path = saves.Path("DATA1.ztv");
    const TBytes save = Pattern(16, 6);
    WriteBytes(path, save);
    Patch(path);
    EXPECT_EQ(ReadBytes(path), Patched(save));
    EXPECT_EQ(ReadBytes(saves.Path("DATA1.BAK")), save);
    EXPECT_TRUE(std::filesystem::is_empty(store.Root())) << "the virtual store gained files";
}

TEST_F(VirtualStore, AFolderIsOfferedItsTwinOnlyWhenTheStoreHasIt)
{
    EXPECT_EQ(VirtualStoreTwin(game + "\\SAVE"), "");
    MakeTwinFolder();
    EXPECT_EQ(VirtualStoreTwin(game + "\\SAVE"), twinFolder);
    EXPECT_EQ(VirtualStoreTwin(store.Root()), "") << "the store is no virtualised folder";
}

} // namespace
