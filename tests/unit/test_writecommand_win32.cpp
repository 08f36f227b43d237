// An elevated copy in a folder of a standard user's writes nothing through
// the user's links that the user could not write. The player is another user
// of the host (nobody), whose files Wine shows with another owner; Wine shows
// no link as a link, so a link is planted on the host for real and shown as
// the system would show it by a looker in the system's place, with the
// player's owner as the system gives it for the player's folder.

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

#include <sddl.h> // after windows.h, which it needs

#include "commands/writecommand.h"
#include "fixtures.h"
#include "platform/core/files/linkowners_win32.h"

namespace {

TOwner Sid(const char *text)
{
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidA(text, &sid))
        return {};
    const auto *at = static_cast<const std::uint8_t *>(sid);
    TOwner owner(at, at + ::GetLengthSid(sid));
    ::LocalFree(sid);
    return owner;
}

TOwner OurUser()
{
    HANDLE token = nullptr;
    alignas(TOKEN_USER) std::uint8_t buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    TOwner owner;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
            const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid;
            const auto *at = static_cast<const std::uint8_t *>(sid);
            owner.assign(at, at + ::GetLengthSid(sid));
        }
        ::CloseHandle(token);
    }
    return owner;
}

TOwner OwnerOfName(const std::string &path)
{
    HANDLE file = ::CreateFileW(Wide(path).c_str(), READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    TOwner owner = OwnerOf(file);
    ::CloseHandle(file);
    return owner;
}

// ---- The rule, by owners given

struct TFollowCase {
    const char *Label;
    const char *Link; // a SID, "ours" for our token's user, "" for an owner that could not be asked
    const char *Reached;
    bool Follows;
};

void PrintTo(const TFollowCase &row, std::ostream *out)
{
    *out << row.Label;
}

TOwner OwnerNamed(const char *name)
{
    if (std::string(name) == "ours")
        return OurUser();
    return *name ? Sid(name) : TOwner{};
}

class ALinksOwner : public testing::TestWithParam<TFollowCase> {};

TEST_P(ALinksOwner, DecidesWhetherItIsFollowedForWriting)
{
    const TFollowCase &row = GetParam();
    ASSERT_FALSE(OurUser().empty());
    EXPECT_EQ(MayFollow(OwnerNamed(row.Link), OwnerNamed(row.Reached)), row.Follows);
}

constexpr char kPlayer[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr char kOtherPlayer[] = "S-1-5-21-1004336348-1177238915-682003330-1002";

INSTANTIATE_TEST_SUITE_P(Owners, ALinksOwner,
                         testing::Values(TFollowCase{"OursToAPlayersFile", "ours", kPlayer, true},
                                         TFollowCase{"TheSystemsToAPlayersFile", "S-1-5-18", kPlayer, true},
                                         TFollowCase{"TheAdministratorsToAPlayersFile", "S-1-5-32-544", kPlayer,
                                                     true},
                                         TFollowCase{"APlayersToTheirOwnFile", kPlayer, kPlayer, true},
                                         TFollowCase{"APlayersToAFileOfOurs", kPlayer, "ours", false},
                                         TFollowCase{"APlayersToAnotherPlayersFile", kPlayer, kOtherPlayer, false},
                                         TFollowCase{"TheUsersGroupsToAFileOfOurs", "S-1-5-32-545", "ours", false},
                                         TFollowCase{"AnOwnerNotToBeAsked", "", "", false}),
                         testing::PrintToStringParamName());

// ---- Real links in a player's folder

const TBytes kOriginal = Pattern(64, 3);
const TBytes kOursFile = Pattern(64, 7);
const char kBackUpFailed[] = "バックアップ処理でエラーが発生しました。";
const char kSaveFailed[] = "ﾌｧｲﾙ %s を作成できません";
constexpr char kNobody[] = "65534:65534";

std::wstring Full(const std::string &path)
{
    std::wstring full(32768, L'\0');
    full.resize(::GetFullPathNameW(Wide(path).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    return full;
}

// The links planted, by their full names, as the system would show them;
// and what the player does while a name is looked at.
std::vector<std::pair<std::wstring, TNameLook>> gPlanted;
std::function<void(const std::wstring &path)> gWhileLooked;
bool gRenameTried = false;
TNameLooker gSystemLooker = nullptr;

TNameLook LookWithPlanted(const std::wstring &path)
{
    if (gWhileLooked)
        gWhileLooked(path);
    for (const auto &[name, look] : gPlanted)
        if (::CompareStringOrdinal(name.data(), static_cast<int>(name.size()), path.data(),
                                   static_cast<int>(path.size()), TRUE)
            == CSTR_EQUAL)
            return look;
    return gSystemLooker(path);
}

std::string Quoted(const std::string &path)
{
    return "'" + HostPath(path) + "'";
}

class ALinkInAPlayersFolder;

struct TLinkRun {
    const char *Label;
    std::function<void(ALinkInAPlayersFolder &test)> Plant;
    const char *Chosen;                             // the save chosen, in the test's folder
    const char *Refusal;                            // the run's text, "%s" the save chosen; none where it works
    std::function<void(const TTempDir &dir)> Check; // what it left
};

void PrintTo(const TLinkRun &row, std::ostream *out)
{
    *out << row.Label;
}

// The player's folder, with the player's save in it, and a folder of ours
// holding a file of ours.
class ALinkInAPlayersFolder : public testing::TestWithParam<TLinkRun> {
public:
    // A link `name` to `target` (relative to the link's folder), the
    // player's or ours on the host and shown as such.
    void Link(const std::string &target, const std::string &name, bool players)
    {
        const std::string at = dir.Path(name), cut = name.substr(0, name.find_last_of('/') + 1);
        ASSERT_TRUE(RunOnHost("ln -s '" + target + "' " + Quoted(at)
                              + (players ? std::string(" && chown -h ") + kNobody + " " + Quoted(at) : "")));
        FLinks.push_back(at);
        const TNameLook shown{TNameLook::TKind::Link, players ? player : OurUser(), Full(dir.Path(cut + target))};
        gPlanted.push_back({Full(at), shown});
    }
    void PlayersFolder(const std::string &name)
    {
        ASSERT_TRUE(::CreateDirectoryA(dir.Path(name).c_str(), nullptr)) << name;
        ASSERT_TRUE(RunOnHost(std::string("chown ") + kNobody + " " + Quoted(dir.Path(name))));
    }
    void Remove(const std::string &name) { ASSERT_TRUE(::DeleteFileA(dir.Path(name).c_str())) << name; }
    // The player's folder `saves`, holding the save, put aside for a link of
    // the player's into our folder as soon as the name `when` is looked at:
    // the folder is swapped between the look at it and the write.
    void SavesSwappedWhenLookedAt(const std::string &when)
    {
        PlayersFolder("saves");
        ASSERT_TRUE(::MoveFileA(dir.Path("DATA1.ztv").c_str(), dir.Path("saves/DATA1.ztv").c_str()));
        WriteBytes(dir.Path("ours/DATA1.ztv"), kOriginal);
        const std::wstring looked = Full(dir.Path(when));
        gWhileLooked = [this, looked, swapped = false](const std::wstring &path) mutable {
            if (swapped
                || ::CompareStringOrdinal(looked.data(), static_cast<int>(looked.size()), path.data(),
                                          static_cast<int>(path.size()), TRUE)
                    != CSTR_EQUAL)
                return;
            swapped = true;
            const std::string saves = dir.Path("saves");
            EXPECT_TRUE(RunOnHost("mv " + Quoted(saves) + " " + Quoted(dir.Path("saves.old")) + " && ln -s ours "
                                  + Quoted(saves) + " && chown -h " + kNobody + " " + Quoted(saves)));
            FLinks.push_back(saves);
        };
    }

    // The player's folder `saves`, holding the save, which the player tries
    // to rename, as Windows lets them, while the backup's way is looked at.
    void SavesRenamedWhenBackUpLookedAt()
    {
        PlayersFolder("saves");
        ASSERT_TRUE(::MoveFileA(dir.Path("DATA1.ztv").c_str(), dir.Path("saves/DATA1.ztv").c_str()));
        const std::wstring looked = Full(dir.Path("saves/DATA1.BAK"));
        gWhileLooked = [this, looked](const std::wstring &path) {
            if (::CompareStringOrdinal(looked.data(), static_cast<int>(looked.size()), path.data(),
                                       static_cast<int>(path.size()), TRUE)
                == CSTR_EQUAL) {
                EXPECT_FALSE(::MoveFileA(dir.Path("saves").c_str(), dir.Path("saves.old").c_str()));
                gRenameTried = true;
            }
        };
    }

    TTempDir dir;
    TOwner player;

protected:
    void SetUp() override
    {
        if (!RunOnHost("test $(id -u) = 0"))
            GTEST_SKIP() << "needs root on Wine's host, to give the player's files to nobody";
        WriteBytes(dir.Path("DATA1.ztv"), kOriginal);
        ASSERT_TRUE(::CreateDirectoryA(dir.Path("ours").c_str(), nullptr));
        WriteBytes(dir.Path("ours/secret"), kOursFile);
        ASSERT_TRUE(RunOnHost(std::string("chown ") + kNobody + " " + Quoted(dir.Root()) + " "
                              + Quoted(dir.Path("DATA1.ztv"))));
        player = OwnerOfName(dir.Root());
        ASSERT_FALSE(player.empty());
        ASSERT_NE(player, OwnerOfName(dir.Path("ours/secret"))) << "the system shows one owner for every user";
        gSystemLooker = std::exchange(LookAtName, LookWithPlanted);
        gRenameTried = false;
    }
    void TearDown() override
    {
        if (gSystemLooker)
            LookAtName = std::exchange(gSystemLooker, nullptr);
        gPlanted.clear();
        gWhileLooked = nullptr;
        // Gone before the folder, which would otherwise be emptied through them.
        for (const std::string &link : FLinks)
            EXPECT_TRUE(RunOnHost("rm " + Quoted(link)));
    }

private:
    std::vector<std::string> FLinks;
};

TEST_P(ALinkInAPlayersFolder, WritesNothingThePlayerCouldNot)
{
    const TLinkRun &row = GetParam();
    ASSERT_NO_FATAL_FAILURE(row.Plant(*this));
    const std::string chosen = dir.Path(row.Chosen);
    const TBytes before = ReadBytes(chosen);

    TZukFileDump dump;
    TZukBackUpFile backUp;
    dump.FileName = chosen;
    ASSERT_TRUE(dump.LoadFile()) << dump.ErrMsg;
    const TWriteResult run = RunWriteCommand(chosen, kCgModeWrites, dump, backUp);

    if (row.Refusal) {
        EXPECT_FALSE(run.Done());
        EXPECT_EQ(run.ErrMsg, FormatS(row.Refusal, chosen));
        EXPECT_EQ(ReadBytes(chosen), before);
    } else {
        EXPECT_EQ(run.Outcome, TWriteOutcome::Written) << run.ErrMsg;
    }
    EXPECT_EQ(ReadBytes(dir.Path("ours/secret")), kOursFile);
    row.Check(dir);
}

std::vector<std::string> NamesIn(const TTempDir &dir, const std::string &folder)
{
    return folder.empty() ? dir.Entries() : EntriesOf(dir.Path(folder));
}

INSTANTIATE_TEST_SUITE_P(
    Links, ALinkInAPlayersFolder,
    testing::Values(
        TLinkRun{"ABackUpLinkToAFileOfOurs",
                 [](ALinkInAPlayersFolder &test) { test.Link("ours/secret", "DATA1.BAK", true); }, "DATA1.ztv",
                 kBackUpFailed,
                 [](const TTempDir &dir) { EXPECT_EQ(NamesIn(dir, "ours"), std::vector<std::string>{"secret"}); }},
        TLinkRun{"ABackUpLinkToNothingInAFolderOfOurs",
                 [](ALinkInAPlayersFolder &test) { test.Link("ours/DATA1.BAK", "DATA1.BAK", true); }, "DATA1.ztv",
                 kBackUpFailed,
                 [](const TTempDir &dir) { EXPECT_EQ(NamesIn(dir, "ours"), std::vector<std::string>{"secret"}); }},
        TLinkRun{
            "ASaveLinkToAFileOfOurs",
            [](ALinkInAPlayersFolder &test) {
                test.Remove("DATA1.ztv");
                test.Link("ours/secret", "DATA1.ztv", true);
            },
            "DATA1.ztv", kSaveFailed,
            [](const TTempDir &dir) {
                EXPECT_EQ(NamesIn(dir, ""), (std::vector<std::string>{"DATA1.ztv", "ours"})) << "a copy was left";
            }},
        TLinkRun{"ASaveBelowAPlayersFolderLinkIntoAFolderOfOurs",
                 [](ALinkInAPlayersFolder &test) {
                     WriteBytes(test.dir.Path("ours/DATA1.ztv"), kOriginal);
                     test.Link("ours", "saves", true);
                 },
                 "saves/DATA1.ztv", kSaveFailed,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(NamesIn(dir, "ours"), (std::vector<std::string>{"DATA1.ztv", "secret"}));
                 }},
        TLinkRun{"ASaveFolderSwappedForALinkIntoOursAsTheSaveIsJudged",
                 [](ALinkInAPlayersFolder &test) { test.SavesSwappedWhenLookedAt("saves/DATA1.ztv"); },
                 "saves/DATA1.ztv", kSaveFailed,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(NamesIn(dir, "ours"), (std::vector<std::string>{"DATA1.ztv", "secret"}));
                     EXPECT_EQ(ReadBytes(dir.Path("saves.old/DATA1.ztv")), kOriginal);
                 }},
        TLinkRun{"ASaveFolderSwappedForALinkIntoOursAsTheBackUpIsJudged",
                 [](ALinkInAPlayersFolder &test) { test.SavesSwappedWhenLookedAt("saves/DATA1.BAK"); },
                 "saves/DATA1.ztv", kBackUpFailed,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(NamesIn(dir, "ours"), (std::vector<std::string>{"DATA1.ztv", "secret"}));
                     EXPECT_EQ(NamesIn(dir, "saves.old"), std::vector<std::string>{"DATA1.ztv"});
                     EXPECT_EQ(ReadBytes(dir.Path("saves.old/DATA1.ztv")), kOriginal);
                 }},
        TLinkRun{"ASaveFolderKeptInPlaceWhileTheBackUpIsWritten",
                 [](ALinkInAPlayersFolder &test) { test.SavesRenamedWhenBackUpLookedAt(); }, "saves/DATA1.ztv",
                 nullptr,
                 [](const TTempDir &dir) {
                     EXPECT_TRUE(gRenameTried) << "the backup's way was never looked at";
                     EXPECT_EQ(NamesIn(dir, "saves"), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
                     EXPECT_EQ(ReadBytes(dir.Path("saves/DATA1.BAK")), kOriginal);
                 }},
        TLinkRun{"ThePlayersBackUpLinkIntoThePlayersFolder",
                 [](ALinkInAPlayersFolder &test) {
                     test.PlayersFolder("backups");
                     test.Link("backups/DATA1.BAK", "DATA1.BAK", true);
                 },
                 "DATA1.ztv", nullptr,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(ReadBytes(dir.Path("DATA1.ztv")), Patched(kOriginal));
                     EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), kOriginal);
                 }},
        TLinkRun{"ThePlayersSaveLinkToThePlayersFile",
                 [](ALinkInAPlayersFolder &test) {
                     test.PlayersFolder("saves");
                     ASSERT_TRUE(
                         ::MoveFileA(test.dir.Path("DATA1.ztv").c_str(), test.dir.Path("saves/DATA1.ztv").c_str()));
                     test.Link("saves/DATA1.ztv", "DATA1.ztv", true);
                 },
                 "DATA1.ztv", nullptr,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(ReadBytes(dir.Path("saves/DATA1.ztv")), Patched(kOriginal));
                     EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), kOriginal);
                 }},
        TLinkRun{"OurLinkToThePlayersSave",
                 [](ALinkInAPlayersFolder &test) { test.Link("../DATA1.ztv", "ours/DATA1.ztv", false); },
                 "ours/DATA1.ztv", nullptr,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(ReadBytes(dir.Path("DATA1.ztv")), Patched(kOriginal));
                     EXPECT_EQ(ReadBytes(dir.Path("ours/DATA1.BAK")), kOriginal);
                 }},
        // Nothing shown by the test: the host's link as Wine itself shows it.
        TLinkRun{"OurSaveAndBackUpLinkInOurFolder",
                 [](ALinkInAPlayersFolder &test) {
                     WriteBytes(test.dir.Path("ours/DATA1.ztv"), kOriginal);
                     ASSERT_TRUE(::CreateDirectoryA(test.dir.Path("ours/kept").c_str(), nullptr));
                     WriteBytes(test.dir.Path("ours/kept/DATA1.BAK"), Pattern(64, 2));
                     ASSERT_TRUE(RunOnHost("ln -s kept/DATA1.BAK " + Quoted(test.dir.Path("ours/DATA1.BAK"))));
                 },
                 "ours/DATA1.ztv", nullptr,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(ReadBytes(dir.Path("ours/DATA1.ztv")), Patched(kOriginal));
                     EXPECT_EQ(ReadBytes(dir.Path("ours/DATA1.BAK")), kOriginal);
                 }}),
    testing::PrintToStringParamName());

} // namespace
