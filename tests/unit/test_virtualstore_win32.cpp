// The save the game reads is the one patched: a game below Program Files
// whose saves Windows keeps in the user's virtual store, written as the write
// button writes it. The virtual store is a folder of the test's own; what
// Windows denies a standard user below Program Files, the host's file system
// denies for real (Wine lets its user write everywhere).

#include <filesystem>
#include <gtest/gtest.h>
#include <utility>
#include <windows.h>

#include "commands/writecommand.h"
#include "fixtures.h"
#include "platform/core/files/fileutil.h"
#include "platform/core/files/virtualstore.h"

namespace {

const std::string kBackUpError = "バックアップ処理でエラーが発生しました。";

std::string ProgramFilesX86()
{
    char folder[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableA("ProgramFiles(x86)", folder, sizeof folder);
    return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}

// The write button's command on `chosen`, loaded first as the load button does.
TWriteResult WriteCgMode(const std::string &chosen)
{
    TZukFileDump dump;
    TZukBackUpFile backUp;
    dump.FileName = chosen;
    dump.LoadFile();
    return RunWriteCommand(chosen, kCgModeWrites, dump, backUp);
}

// A game's save folder below Program Files (x86), `sub` below the game's
// folder, and its twin in a virtual store of the test's own.
class VirtualStore : public testing::Test {
protected:
    explicit VirtualStore(const std::string &sub = "SAVE")
    {
        game = ProgramFilesX86() + "\\pelnax-test-" + std::to_string(::GetCurrentProcessId());
        folder = game + "\\" + sub;
        gStore = store.Root();
        twinFolder = gStore + folder.substr(2);
        FSystemRoot = std::exchange(VirtualStoreRoot, [] { return Wide(gStore); });
    }
    void SetUp() override
    {
        ASSERT_FALSE(ProgramFilesX86().empty());
        ASSERT_FALSE(ExistsLongPath(game)) << "left by an earlier test of this process id";
        MakeFolders(folder);
    }
    ~VirtualStore() override
    {
        VirtualStoreRoot = FSystemRoot;
        RemoveTree(game);
    }
    void MakeTwinFolder() { MakeFolders(twinFolder); }
    std::string Save() const { return folder + "\\DATA1.ztv"; }
    std::string Twin() const { return twinFolder + "\\DATA1.ztv"; }

    static inline std::string gStore;
    TTempDir store;
    std::string game, folder, twinFolder;

private:
    TFolderLookup FSystemRoot = nullptr;
};

TEST_F(VirtualStore, TheGamesCopyIsLoadedBackedUpAndPatchedBesideItself)
{
    const TBytes stale = Pattern(64, 1), newer = Pattern(64, 2);
    WriteBytes(Save(), stale);
    MakeTwinFolder();
    WriteBytes(Twin(), newer);

    // Named as a player may type it: other letter case, "/" and "..".
    EXPECT_EQ(ShownText(WriteCgMode(ProgramFilesX86() + "/PELNAX-TEST-" + std::to_string(::GetCurrentProcessId())
                                    + "/x/../save/data1.ztv")),
              "データを書き換えました。");
    EXPECT_EQ(ReadBytes(Twin()), Patched(newer));
    EXPECT_EQ(ReadBytes(twinFolder + "\\DATA1.BAK"), newer);
    EXPECT_EQ(ReadBytes(Save()), stale);
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"DATA1.ztv"});

    // The backup's other steps find it there too.
    TZukBackUpFile backUp;
    backUp.OrgFileName = Save();
    backUp.BackUpFileName = folder + "\\DATA1.BAK";
    EXPECT_TRUE(FileExists(backUp.BackUpFileName));
    ASSERT_TRUE(backUp.Restore()) << backUp.ErrMsg;
    EXPECT_EQ(ReadBytes(Twin()), newer);
    ASSERT_TRUE(backUp.DeleteBackUp());
    EXPECT_FALSE(ExistsLongPath(twinFolder + "\\DATA1.BAK"));
    EXPECT_FALSE(FileExists(backUp.BackUpFileName));
    EXPECT_EQ(ReadBytes(Save()), stale);
}

TEST_F(VirtualStore, AReadOnlySaveFailsWithTheNameOfTheFileMeant)
{
    // The read-only attribute is the player's own protection, not a denial
    // that Windows would redirect.
    WriteBytes(Save(), Pattern(16, 5));
    {
        const TWriteProtect locked(Save());
        TZukFileDump dump;
        dump.FileName = Save();
        ASSERT_TRUE(dump.LoadFile());
        EXPECT_FALSE(dump.SaveFile());
        EXPECT_EQ(dump.ErrMsg, "ﾌｧｲﾙ " + Save() + " を作成できません");
        EXPECT_TRUE(std::filesystem::is_empty(store.Root())) << "the virtual store gained files";
    }
    // A read-only copy in the store is the file the game reads, and named so.
    MakeTwinFolder();
    WriteBytes(Twin(), Pattern(16, 6));
    const TWriteProtect locked(Twin());
    TZukFileDump dump;
    dump.FileName = Save();
    ASSERT_TRUE(dump.LoadFile());
    EXPECT_FALSE(dump.SaveFile());
    EXPECT_EQ(dump.ErrMsg, "ﾌｧｲﾙ " + Twin() + " を作成できません");
    EXPECT_EQ(ReadBytes(Save()), Pattern(16, 5));
}

TEST_F(VirtualStore, FilesOutsideTheVirtualisedFoldersAreNeverRedirected)
{
    MakeTwinFolder();
    TTempDir saves;
    const std::string path = saves.Path("DATA1.ztv");
    const TBytes save = Pattern(16, 6);
    WriteBytes(path, save);
    EXPECT_EQ(ShownText(WriteCgMode(path)), "データを書き換えました。");
    EXPECT_EQ(ReadBytes(path), Patched(save));
    EXPECT_EQ(ReadBytes(saves.Path("DATA1.BAK")), save);
    EXPECT_TRUE(EntriesOf(twinFolder).empty()) << "the virtual store gained files";
}

TEST_F(VirtualStore, AFolderIsOfferedItsTwinOnlyWhenTheStoreHasIt)
{
    EXPECT_EQ(VirtualStoreTwin(folder), "");
    MakeTwinFolder();
    EXPECT_EQ(VirtualStoreTwin(folder), twinFolder);
    char shortName[MAX_PATH];
    const DWORD length = ::GetShortPathNameA(folder.c_str(), shortName, sizeof shortName);
    ASSERT_TRUE(length > 0 && length < sizeof shortName);
    EXPECT_EQ(VirtualStoreTwin(std::string(shortName, length)), twinFolder) << shortName;
    EXPECT_EQ(VirtualStoreTwin(store.Root()), "") << "the store is no virtualised folder";
}

// Where the save is patched, and where its backup goes: always into the
// folder of the file patched.
enum class TStoreHolds { Nothing, TheFolder, TheSave, AnOlderBackUpOnly };

struct TPlaceCase {
    const char *Label;
    TStoreHolds Store;
    bool Denied;  // the game's folder and save unwritable, as for a standard user
    bool InStore; // where the save is patched and backed up
};

void PrintTo(const TPlaceCase &row, std::ostream *out)
{
    *out << row.Label;
}

class TheBackUp : public VirtualStore, public testing::WithParamInterface<TPlaceCase> {};

TEST_P(TheBackUp, GoesBesideTheFilePatched)
{
    const auto &[label, holds, denied, inStore] = GetParam();
    const TBytes stale = Pattern(40, 7), newer = Pattern(40, 8), olderBackUp = Pattern(40, 9);
    WriteBytes(Save(), stale);
    if (holds != TStoreHolds::Nothing) {
        MakeTwinFolder();
        WriteBytes(twinFolder + "\\OTHER.ztv", Pattern(8, 10)); // another save of the game's
    }
    if (holds == TStoreHolds::TheSave)
        WriteBytes(Twin(), newer);
    if (holds == TStoreHolds::AnOlderBackUpOnly)
        WriteBytes(twinFolder + "\\DATA1.BAK", olderBackUp);
    const TBytes original = holds == TStoreHolds::TheSave ? newer : stale;
    {
        const TUnwritable locked(denied ? std::vector<std::string>{folder, Save()} : std::vector<std::string>{});
        if (denied && !locked.Failure().empty())
            GTEST_SKIP() << locked.Failure();
        EXPECT_EQ(ShownText(WriteCgMode(Save())), "データを書き換えました。");
    }
    const std::string patchedIn = inStore ? twinFolder : folder, otherFolder = inStore ? folder : twinFolder;
    EXPECT_EQ(ReadBytes(patchedIn + "\\DATA1.ztv"), Patched(original));
    EXPECT_EQ(ReadBytes(patchedIn + "\\DATA1.BAK"), original);
    const std::vector<std::string> inGame = inStore ? std::vector<std::string>{"DATA1.ztv"}
                                                    : std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"};
    EXPECT_EQ(EntriesOf(folder), inGame);
    if (holds == TStoreHolds::Nothing && !inStore) {
        EXPECT_TRUE(std::filesystem::is_empty(store.Root())) << "the virtual store gained files";
    }
    EXPECT_EQ(ReadBytes(Save()), inStore ? stale : Patched(stale));
    std::vector<std::string> inTwin = holds == TStoreHolds::Nothing ? std::vector<std::string>{}
                                                                    : std::vector<std::string>{"OTHER.ztv"};
    if (holds == TStoreHolds::AnOlderBackUpOnly) {
        inTwin.insert(inTwin.begin(), "DATA1.BAK");
        EXPECT_EQ(ReadBytes(twinFolder + "\\DATA1.BAK"), olderBackUp);
    }
    if (!inStore) {
        EXPECT_EQ(EntriesOf(twinFolder), inTwin) << "the store gained files beside " << otherFolder;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, TheBackUp,
    testing::Values(TPlaceCase{"TheStoresCopy", TStoreHolds::TheSave, false, true},
                    TPlaceCase{"AWritableSaveWhoseFolderTheStoreHas", TStoreHolds::TheFolder, false, false},
                    TPlaceCase{"AWritableSaveWithAnOlderBackUpInTheStore", TStoreHolds::AnOlderBackUpOnly, false,
                               false},
                    TPlaceCase{"AWritableSaveTheStoreKnowsNothingOf", TStoreHolds::Nothing, false, false},
                    TPlaceCase{"ADeniedSaveGoesIntoTheStoreWithItsBackUp", TStoreHolds::Nothing, true, true},
                    TPlaceCase{"ADeniedSaveWhoseFolderTheStoreHas", TStoreHolds::TheFolder, true, true}),
    [](const auto &info) { return std::string(info.param.Label); });

// Every other name of the game's folder reaches the store's copy: each
// would otherwise patch the stale file in Program Files.
struct TOtherName {
    const char *Label;
    std::string (*Name)(const std::string &folder, const TTempDir &scratch);
};

void PrintTo(const TOtherName &row, std::ostream *out)
{
    *out << row.Label;
}

class AnotherNameOfTheFolder : public VirtualStore, public testing::WithParamInterface<TOtherName> {};

TEST_P(AnotherNameOfTheFolder, ReachesTheStoresCopy)
{
    const TBytes stale = Pattern(48, 11), newer = Pattern(48, 12);
    WriteBytes(Save(), stale);
    MakeTwinFolder();
    WriteBytes(Twin(), newer);
    const TTempDir scratch;
    const std::string name = GetParam().Name(folder, scratch);
    ASSERT_FALSE(name.empty()) << "no such name here";
    EXPECT_EQ(ShownText(WriteCgMode(name + "\\DATA1.ztv")), "データを書き換えました。") << name;
    EXPECT_EQ(ReadBytes(Twin()), Patched(newer));
    EXPECT_EQ(ReadBytes(twinFolder + "\\DATA1.BAK"), newer);
    EXPECT_EQ(ReadBytes(Save()), stale);
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"DATA1.ztv"});
}

INSTANTIATE_TEST_SUITE_P(
    Names, AnotherNameOfTheFolder,
    testing::Values(
        TOtherName{"ShortName",
                   [](const std::string &folder, const TTempDir &) {
                       char name[MAX_PATH];
                       const DWORD length = ::GetShortPathNameA(folder.c_str(), name, sizeof name);
                       return length > 0 && length < sizeof name && folder != name ? std::string(name, length)
                                                                                   : std::string();
                   }},
        TOtherName{"Link",
                   [](const std::string &folder, const TTempDir &scratch) {
                       const std::string link = scratch.Path("game");
                       return RunOnHost("ln -s '" + HostPath(folder) + "' '" + HostPath(link) + "'") ? link
                                                                                                     : std::string();
                   }},
        TOtherName{"ExtendedLength", [](const std::string &folder, const TTempDir &) { return "\\\\?\\" + folder; }},
        TOtherName{"Device", [](const std::string &folder, const TTempDir &) { return "\\\\.\\" + folder; }}),
    [](const auto &info) { return std::string(info.param.Label); });

// A save whose own path fits (the 32-bit game reaches it) but whose copy in
// the store is past MAX_PATH: that copy is the game's, loaded and patched.
class AStoreCopyPastMaxPath : public VirtualStore, public testing::WithParamInterface<bool> {
protected:
    AStoreCopyPastMaxPath() : VirtualStore(std::string(252 - 10 - ProgramFilesX86().size() - 20, 'd')) {}
};

TEST_P(AStoreCopyPastMaxPath, IsTheOnePatched)
{
    ASSERT_LE(Save().size(), 252u);
    ASSERT_GT(Twin().size(), size_t{MAX_PATH});
    const TBytes stale = Pattern(32, 13), newer = Pattern(32, 14);
    WriteBytes(Save(), stale);
    MakeTwinFolder();
    WriteLongPath(Twin(), newer);
    {
        const bool standardUser = GetParam();
        const TUnwritable locked(standardUser ? std::vector<std::string>{folder, Save()}
                                              : std::vector<std::string>{});
        if (standardUser && !locked.Failure().empty())
            GTEST_SKIP() << locked.Failure();
        EXPECT_EQ(ShownText(WriteCgMode(Save())), "データを書き換えました。");
    }
    EXPECT_EQ(ReadLongPath(Twin()), Patched(newer));
    EXPECT_EQ(ReadLongPath(twinFolder + "\\DATA1.BAK"), newer);
    EXPECT_EQ(ReadBytes(Save()), stale);
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"DATA1.ztv"});
}

INSTANTIATE_TEST_SUITE_P(Users, AStoreCopyPastMaxPath, testing::Values(true, false),
                         [](const auto &info) { return info.param ? "StandardUser" : "Elevated"; });

// A save chosen as its own backup is refused before anything is written, at
// any depth and through the virtual store, where pelnax itself puts backups.
struct TOwnBackUp {
    const char *Label;
    bool Deep;
    bool OnlyInStore; // DATA1.BAK exists only in the store
    bool ByStoreName; // chosen by its name there, not by its Program Files one
    bool Denied;      // Program Files unwritable: the write would go into the store
};

void PrintTo(const TOwnBackUp &row, std::ostream *out)
{
    *out << row.Label;
}

class ASaveThatIsItsOwnBackUp : public VirtualStore, public testing::WithParamInterface<TOwnBackUp> {
protected:
    ASaveThatIsItsOwnBackUp()
        : VirtualStore(GetParam().Deep ? std::string(120, 'e') + "\\" + std::string(100, 'f') : "SAVE")
    {
    }
};

TEST_P(ASaveThatIsItsOwnBackUp, IsRefused)
{
    const auto &[label, deep, onlyInStore, byStoreName, denied] = GetParam();
    const std::string bak = (onlyInStore ? twinFolder : folder) + "\\DATA1.BAK";
    if (onlyInStore)
        MakeTwinFolder();
    if (deep) {
        ASSERT_GT(bak.size(), size_t{MAX_PATH});
    }
    const TBytes content = Pattern(60, 15);
    WriteLongPath(bak, content);
    const std::string chosen = byStoreName ? twinFolder + "\\DATA1.BAK" : folder + "\\DATA1.BAK";
    {
        const TUnwritable locked(denied ? std::vector<std::string>{folder, bak} : std::vector<std::string>{});
        if (denied && !locked.Failure().empty())
            GTEST_SKIP() << locked.Failure();
        EXPECT_EQ(ShownText(WriteCgMode(chosen)), kBackUpError);
    }
    EXPECT_EQ(ReadLongPath(bak), content);
    EXPECT_EQ(EntriesOf(onlyInStore ? twinFolder : folder), std::vector<std::string>{"DATA1.BAK"});
    if (!onlyInStore) {
        EXPECT_TRUE(std::filesystem::is_empty(store.Root())) << "the virtual store gained files";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ASaveThatIsItsOwnBackUp,
                         testing::Values(TOwnBackUp{"Short", false, false, false, false},
                                         TOwnBackUp{"PastMaxPath", true, false, false, false},
                                         TOwnBackUp{"InTheStoreByItsProgramFilesName", false, true, false, false},
                                         TOwnBackUp{"InTheStoreByItsOwnName", false, true, true, false},
                                         TOwnBackUp{"InTheStorePastMaxPath", true, true, false, false},
                                         TOwnBackUp{"DeniedInProgramFiles", false, false, false, true}),
                         [](const auto &info) { return std::string(info.param.Label); });

} // namespace
