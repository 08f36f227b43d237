// The write command when the reload fails for real while the save is still
// there: the save loaded, then changed under the command so that it cannot be
// read again. The command shows the reload's error and writes nothing; the
// loaded copy must not go over a save it can no longer see. (A save that has
// become a directory or a FIFO: test_groundmoves_posix.cpp in tests/widgets/, through the window.)
// Then what the save is and where it lies: a root run, a backup behind a link
// to nothing, the links a player plants for a root run, inode flags, a save
// bound onto its name, another program's lease, a folder that cannot be
// flushed.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/writecommand.h"
#include "fixtures.h"
#include "stoppingdriver_posix.h"
#include "platform/core/store/registry.h"
#include "platform/core/sysutils.h"

namespace {

// Allocations fail once the reload asks for 192 MiB: under AddressSanitizer,
// whose shadow memory leaves no address space limit to set, by its allocator's
// own limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif
constexpr std::size_t kGrown = std::size_t{192} << 20;

// save_driver loads `save` and stops before the command; `change` runs then,
// and the command after it. With `unprivileged` it runs as nobody.
TDriverRun RunDriverAround(const std::string &save, bool unprivileged, bool memoryLimited,
                           const std::function<void()> &change)
{
    TStoppingDriver driver({save}, unprivileged, [&] {
        if (memoryLimited && kSanitized) {
            const char *options = std::getenv("ASAN_OPTIONS");
            const std::string limited = std::string(options ? options : "")
                + ":allocator_may_return_null=1"
                  ":max_allocation_size_mb=64";
            ::setenv("ASAN_OPTIONS", limited.c_str(), 1);
        } else if (memoryLimited) {
            const rlimit limit{kGrown / 2, kGrown / 2};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(126);
        }
    });
    EXPECT_TRUE(driver.Stopped()) << "the driver did not load the save";
    change();
    driver.Continue();
    return driver.Finish();
}

struct TReloadFailure {
    const char *Label;
    void (*Change)(const std::string &save);
    bool Unprivileged; // as root, run as nobody, whom permission bits bind
    bool MemoryLimited;
    const char *Error; // "%s" is the save
};

void PrintTo(const TReloadFailure &row, std::ostream *out)
{
    *out << row.Label;
}

class AReloadThatFails : public testing::TestWithParam<TReloadFailure> {};

TEST_P(AReloadThatFails, WhileTheSaveIsThereShowsItsErrorAndWritesNothing)
{
    const TReloadFailure &row = GetParam();
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    const bool unprivileged = row.Unprivileged && ::geteuid() == 0;
    if (unprivileged) {
        ASSERT_EQ(::chown(dir.Root().c_str(), kNobody, kNobody), 0);
    }
    WriteBytes(save, Pattern(64));
    if (unprivileged) {
        ASSERT_EQ(::chown(save.c_str(), kNobody, kNobody), 0);
    }
    struct stat before {};
    const TDriverRun run = RunDriverAround(save, unprivileged, row.MemoryLimited, [&] {
        row.Change(save);
        ASSERT_EQ(::stat(save.c_str(), &before), 0);
    });
    EXPECT_TRUE(run.Failed()) << "status " << run.Status;
    EXPECT_EQ(run.Output, FormatS(row.Error, save));

    struct stat after {};
    ASSERT_EQ(::stat(save.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the save was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_TRUE(after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
        << "the save was written";
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"DATA1.ztv"});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AReloadThatFails,
    testing::Values(TReloadFailure{"GrownPastWhatMemoryAllows",
                                   [](const std::string &save) { ASSERT_EQ(::truncate(save.c_str(), kGrown), 0); },
                                   false, true, "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました"},
                    TReloadFailure{"MadeUnreadable",
                                   [](const std::string &save) { ASSERT_EQ(::chmod(save.c_str(), 0200), 0); }, true,
                                   false, "ﾌｧｲﾙ %s は開けません"}),
    [](const auto &info) { return std::string(info.param.Label); });

// A save that cannot be written fails after its backup would have replaced the
// one kept: it is refused first, and the backup of the save as it was stays.
TEST(WriteCommand, AWriteProtectedSaveIsRefusedBeforeItsBackupIsReplaced)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv"), backup = dir.Path("DATA1.BAK");
    const bool root = ::geteuid() == 0; // root ignores the bits: run as nobody then
    WriteBytes(save, Pattern(64));
    const TBytes kept = Pattern(64, 2); // the save before its first patch
    WriteBytes(backup, kept);
    if (root) {
        ASSERT_EQ(::chown(dir.Root().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(save.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(backup.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(save.c_str(), 0444), 0);

    const TDriverRun run = RunDriverAround(save, root, false, [] {});
    EXPECT_TRUE(run.Failed()) << "status " << run.Status;
    EXPECT_EQ(run.Output, "ﾌｧｲﾙ " + save + " を作成できません");
    EXPECT_EQ(ReadBytes(save), Pattern(64));
    EXPECT_EQ(ReadBytes(backup), kept);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

// ---- What the save is and where it lies

const TBytes kOriginal = Pattern(64);

// save_driver run through a shell `prefix` (strace, setpriv), as `system` gives
// its status, and what it said.
TDriverRun RunThrough(const std::string &prefix, const std::string &save)
{
    TTempDir scratch;
    const std::string said = scratch.Path("said");
    const std::string command = std::string(kUntracedLeakCheck) + prefix + " " SAVE_DRIVER " '" + save + "' > "
        + said;
    const int status = std::system(command.c_str());
    return {status, TextOf(said)};
}

// On POSIX a trailing blank is part of a name: "DATA1 " is a save of its
// own, whose backup is "DATA1 .BAK", never the backup of the save "DATA1".
TEST(WriteCommand, ASaveNamedWithATrailingBlankHasABackupOfItsOwn)
{
    TTempDir dir;
    const std::string blank = dir.Path("DATA1 "), other = dir.Path("DATA1");
    WriteBytes(blank, kOriginal);
    WriteBytes(other, Pattern(64, 5));
    WriteBytes(dir.Path("DATA1.BAK"), Pattern(64, 5));
    const TDriverRun run = RunThrough("", blank);
    EXPECT_TRUE(run.Succeeded()) << run.Output;
    EXPECT_EQ(ReadBytes(blank), Patched(kOriginal));
    EXPECT_EQ(ReadBytes(dir.Path("DATA1 .BAK")), kOriginal);
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), Pattern(64, 5)) << "the other save's backup was replaced";
}

// A backup the player made read-only is refused, as the system's copy refuses
// it, and the save is left unpatched. Root would replace it: run as nobody.
TEST(WriteCommand, AWriteProtectedBackupIsRefusedAndKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root ignores the backup's bits: run as nobody, which needs root";
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv"), backUp = dir.Path("DATA1.BAK");
    WriteBytes(save, kOriginal);
    WriteBytes(backUp, Pattern(64, 5));
    ASSERT_EQ(::chown(dir.Root().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(save.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(backUp.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(backUp.c_str(), 0444), 0);
    const TDriverRun run = RunThrough(kAsNobody, save);
    EXPECT_TRUE(run.Failed()) << "status " << run.Status;
    EXPECT_EQ(run.Output, "バックアップ処理でエラーが発生しました。");
    EXPECT_EQ(ReadBytes(save), kOriginal);
    EXPECT_EQ(ReadBytes(backUp), Pattern(64, 5));
    struct stat st {};
    ASSERT_EQ(::stat(backUp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// Root writing a player's save once (su, sudo -E) must not leave a backup
// that the player's next write cannot replace.
TEST(WriteCommand, ARootRunLeavesTheBackUpToThePlayer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, and nobody as the player";
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv"), backUp = dir.Path("DATA1.BAK");
    WriteBytes(save, kOriginal);
    ASSERT_EQ(::chown(dir.Root().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(save.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(save.c_str(), 0640), 0);

    const TDriverRun asRoot = RunThrough("", save);
    ASSERT_TRUE(asRoot.Succeeded()) << asRoot.Output;
    struct stat st {};
    ASSERT_EQ(::stat(backUp.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const TBytes next = Pattern(64, 3); // the game saves again
    WriteBytes(save, next);
    const TDriverRun asPlayer = RunThrough(kAsNobody, save);
    EXPECT_TRUE(asPlayer.Succeeded()) << asPlayer.Output;
    EXPECT_EQ(ReadBytes(backUp), next);
    EXPECT_EQ(ReadBytes(save), Patched(next));
}

// A backup kept elsewhere through a link whose target is not made yet.
TEST(WriteCommand, ABackUpLinkToNothingIsWrittenThrough)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv"), link = dir.Path("DATA1.BAK");
    WriteBytes(save, kOriginal);
    ASSERT_EQ(::mkdir(dir.Path("backups").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("backups/DATA1.BAK", link.c_str()), 0);

    const TDriverRun run = RunThrough("", save);
    EXPECT_TRUE(run.Succeeded()) << run.Output;
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link became a file";
    EXPECT_EQ(ReadBytes(dir.Path("backups/DATA1.BAK")), kOriginal);
    EXPECT_EQ(ReadBytes(save), Patched(kOriginal));
}

// ---- A root run in a player's folder

// The player (nobody) owns the folder and may plant links in it; root keeps a
// file below it, in a folder that only root may enter. Whatever the player
// planted, root's run writes nothing the player could not write themselves.
const TBytes kRootsFile = Pattern(64, 7);

void PlayersLink(const TTempDir &dir, const std::string &target, const std::string &name)
{
    ASSERT_EQ(::symlink(target.c_str(), dir.Path(name).c_str()), 0);
    ASSERT_EQ(::lchown(dir.Path(name).c_str(), kNobody, kNobody), 0);
}

std::vector<std::string> NamesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct stat Looked(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

TDriverRun OnTheSave(const TTempDir &dir)
{
    return RunThrough("", dir.Path("DATA1.ztv"));
}

// A first run with sudo -E: root's, with the player's configuration folder.
TDriverRun OnTheStore(const TTempDir &dir)
{
    TScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", dir.Path("config"));
    try {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey("SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1", true);
        reg.WriteInteger("Top", 300);
        reg.CloseKey();
    } catch (const Exception &e) {
        return {1 << 8, e.Message};
    }
    return {0, ""};
}

struct TRootRun {
    const char *Label;
    std::function<void(const TTempDir &dir)> Plant;
    TDriverRun (*Run)(const TTempDir &dir);
    const char *Refusal;                            // the run's text, "%s" the save; none where it works
    std::function<void(const TTempDir &dir)> Check; // what it left
    const char *Chosen = "DATA1.ztv";               // the save as the run names it, below the player's folder
};

void PrintTo(const TRootRun &row, std::ostream *out)
{
    *out << row.Label;
}

class ARootRunInAPlayersFolder : public testing::TestWithParam<TRootRun> {};

TEST_P(ARootRunInAPlayersFolder, WritesNothingThePlayerCouldNot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, and nobody as the player";
    const TRootRun &row = GetParam();
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv"), secret = dir.Path("root/secret");
    ASSERT_EQ(::chown(dir.Root().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::mkdir(dir.Path("root").c_str(), 0700), 0);
    WriteBytes(secret, kRootsFile);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    WriteBytes(save, kOriginal);
    ASSERT_EQ(::chown(save.c_str(), kNobody, kNobody), 0);
    row.Plant(dir);
    const TBytes before = ReadBytes(save);

    const TDriverRun run = row.Run(dir);
    if (row.Refusal) {
        EXPECT_TRUE(run.Failed()) << "status " << run.Status;
        EXPECT_EQ(run.Output, FormatS(row.Refusal, dir.Path(row.Chosen)));
        EXPECT_EQ(ReadBytes(save), before);
    } else {
        EXPECT_TRUE(run.Succeeded()) << run.Output;
    }
    EXPECT_EQ(ReadBytes(secret), kRootsFile);
    EXPECT_EQ(Looked(secret).st_uid, 0u);
    EXPECT_EQ(Looked(secret).st_mode & 07777, 0600u);
    row.Check(dir);
}

const char kBackUpFailed[] = "バックアップ処理でエラーが発生しました。";

INSTANTIATE_TEST_SUITE_P(
    Links, ARootRunInAPlayersFolder,
    testing::Values(
        TRootRun{"ABackUpLinkToAFileOfRoots",
                 [](const TTempDir &dir) { PlayersLink(dir, "root/secret", "DATA1.BAK"); }, OnTheSave, kBackUpFailed,
                 [](const TTempDir &dir) {
                     EXPECT_TRUE(S_ISLNK(Looked(dir.Path("DATA1.BAK")).st_mode));
                     EXPECT_EQ(NamesIn(dir.Path("root")), std::vector<std::string>{"secret"});
                 }},
        TRootRun{
            "ABackUpLinkToNothingInAFolderOfRoots",
            [](const TTempDir &dir) { PlayersLink(dir, "root/DATA1.BAK", "DATA1.BAK"); }, OnTheSave, kBackUpFailed,
            [](const TTempDir &dir) { EXPECT_EQ(NamesIn(dir.Path("root")), std::vector<std::string>{"secret"}); }},
        TRootRun{"ASaveLinkToAFileOfRoots",
                 [](const TTempDir &dir) {
                     ASSERT_EQ(::unlink(dir.Path("DATA1.ztv").c_str()), 0);
                     PlayersLink(dir, "root/secret", "DATA1.ztv");
                 },
                 OnTheSave, "ﾌｧｲﾙ %s を作成できません",
                 [](const TTempDir &dir) {
                     EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.ztv", "root"})) << "a copy was left";
                 }},
        TRootRun{"ThePlayersBackUpLinkIntoThePlayersFolder",
                 [](const TTempDir &dir) {
                     ASSERT_EQ(::mkdir(dir.Path("backups").c_str(), 0755), 0);
                     ASSERT_EQ(::chown(dir.Path("backups").c_str(), kNobody, kNobody), 0);
                     PlayersLink(dir, "backups/DATA1.BAK", "DATA1.BAK");
                 },
                 OnTheSave, nullptr,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(ReadBytes(dir.Path("DATA1.ztv")), Patched(kOriginal));
                     EXPECT_EQ(ReadBytes(dir.Path("backups/DATA1.BAK")), kOriginal);
                     EXPECT_EQ(Looked(dir.Path("backups/DATA1.BAK")).st_uid, kNobody);
                 }},
        TRootRun{"RootsOwnSaveAndBackUpInRootsFolder",
                 [](const TTempDir &dir) {
                     WriteBytes(dir.Path("root/DATA1.ztv"), kOriginal);
                     ASSERT_EQ(::mkdir(dir.Path("root/kept").c_str(), 0700), 0);
                     WriteBytes(dir.Path("root/kept/DATA1.BAK"), Pattern(64, 2));
                     ASSERT_EQ(::symlink("kept/DATA1.BAK", dir.Path("root/DATA1.BAK").c_str()), 0);
                 },
                 [](const TTempDir &dir) { return RunThrough("", dir.Path("root/DATA1.ztv")); }, nullptr,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(ReadBytes(dir.Path("root/DATA1.ztv")), Patched(kOriginal));
                     EXPECT_EQ(ReadBytes(dir.Path("root/kept/DATA1.BAK")), kOriginal);
                     EXPECT_EQ(Looked(dir.Path("root/kept/DATA1.BAK")).st_uid, 0u);
                 }},
        TRootRun{"ASaveThroughThePlayersFolderLinkIntoRootsFolder",
                 [](const TTempDir &dir) {
                     WriteBytes(dir.Path("root/DATA1.ztv"), kRootsFile);
                     PlayersLink(dir, "root", "games");
                 },
                 [](const TTempDir &dir) { return RunThrough("", dir.Path("games/DATA1.ztv")); },
                 "ﾌｧｲﾙ %s を作成できません",
                 [](const TTempDir &dir) {
                     EXPECT_EQ(ReadBytes(dir.Path("root/DATA1.ztv")), kRootsFile);
                     EXPECT_EQ(NamesIn(dir.Path("root")), (std::vector<std::string>{"DATA1.ztv", "secret"}));
                 },
                 "games/DATA1.ztv"},
        TRootRun{"ASaveThroughThePlayersFolderLinkIntoThePlayersFolder",
                 [](const TTempDir &dir) {
                     ASSERT_EQ(::mkdir(dir.Path("games").c_str(), 0755), 0);
                     ASSERT_EQ(::chown(dir.Path("games").c_str(), kNobody, kNobody), 0);
                     WriteBytes(dir.Path("games/DATA1.ztv"), kOriginal);
                     ASSERT_EQ(::chown(dir.Path("games/DATA1.ztv").c_str(), kNobody, kNobody), 0);
                     PlayersLink(dir, "games", "current");
                 },
                 [](const TTempDir &dir) { return RunThrough("", dir.Path("current/DATA1.ztv")); }, nullptr,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(ReadBytes(dir.Path("games/DATA1.ztv")), Patched(kOriginal));
                     EXPECT_EQ(ReadBytes(dir.Path("games/DATA1.BAK")), kOriginal);
                     EXPECT_EQ(Looked(dir.Path("games/DATA1.BAK")).st_uid, kNobody);
                 }},
        TRootRun{"AFirstStoreInThePlayersConfiguration",
                 [](const TTempDir &dir) {
                     ASSERT_EQ(::mkdir(dir.Path("config").c_str(), 0700), 0);
                     ASSERT_EQ(::chown(dir.Path("config").c_str(), kNobody, kNobody), 0);
                 },
                 OnTheStore, nullptr,
                 [](const TTempDir &dir) {
                     EXPECT_EQ(Looked(dir.Path("config/pelnax")).st_uid, kNobody);
                     EXPECT_EQ(Looked(dir.Path("config/pelnax")).st_mode & 07777, 0700u);
                     EXPECT_EQ(Looked(dir.Path("config/pelnax/HKEY_LOCAL_MACHINE.reg")).st_uid, kNobody);
                 }}),
    [](const auto &info) { return std::string(info.param.Label); });

int FlagsOf(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    int flags = -1;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = -1;
    ::close(fd);
    return flags;
}

// chattr +d +A: the save keeps them, and the backup gets them.
// Sets the flags on `path`; false where its file system keeps none.
bool SetUserFlags(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    int flags = 0;
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
        && (flags |= FS_NODUMP_FL | FS_NOATIME_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    ::close(fd);
    return set;
}

// The save on the temporary folder's file system, or where that keeps no
// flags (tmpfs, overlay), on an ext4 image of the test's own: the only test
// that sees flags lost, so in CI it fails rather than skips.
TEST(WriteCommand, TheInodeFlagsAUserSetsAreKept)
{
    TTempDir dir;
    std::string folder = dir.Root();
    WriteBytes(folder + "/DATA1.ztv", kOriginal);
    bool set = SetUserFlags(folder + "/DATA1.ztv"), mounted = false;
    if (!set && ::geteuid() == 0) {
        folder = dir.Path("ext4");
        const std::string image = dir.Path("ext4.img");
        mounted = ::mkdir(folder.c_str(), 0755) == 0
            && std::system(("mkfs.ext4 -q -F '" + image + "' 16M >/dev/null 2>&1 && mount -o loop '" + image + "' '"
                            + folder + "' >/dev/null 2>&1")
                               .c_str())
                == 0;
        if (mounted) {
            WriteBytes(folder + "/DATA1.ztv", kOriginal);
            set = SetUserFlags(folder + "/DATA1.ztv");
        }
    }
    const std::string save = folder + "/DATA1.ztv";
    if (!set) {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
        if (std::getenv("CI"))
            FAIL() << "no file system here keeps inode flags, nor could one be mounted";
        GTEST_SKIP() << "no file system here keeps inode flags, nor could one be mounted (needs root)";
    }

    const TDriverRun run = RunThrough("", save);
    EXPECT_TRUE(run.Succeeded()) << run.Output;
    EXPECT_EQ(ReadBytes(save), Patched(kOriginal));
    constexpr int kSet = FS_NODUMP_FL | FS_NOATIME_FL;
    EXPECT_EQ(FlagsOf(save) & kSet, kSet) << "the save lost its flags";
    EXPECT_EQ(FlagsOf(folder + "/DATA1.BAK") & kSet, kSet) << "the backup has not the save's flags";
    if (mounted)
        ::umount2(folder.c_str(), MNT_DETACH);
}

// One file mounted onto the save's name (a sandbox's), writable or read-only:
// no rename can replace it. A writable one is written in place; a read-only
// one is refused before its backup.
class ABoundSave : public testing::TestWithParam<bool> {};

TEST_P(ABoundSave, IsWrittenInPlaceOrRefusedBeforeItsBackUp)
{
    const bool readOnly = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    TTempDir dir, elsewhere;
    const std::string save = dir.Path("DATA1.ztv"), source = elsewhere.Path("slot1"), backUp = dir.Path("DATA1.BAK");
    WriteBytes(save, {}); // the mount point
    WriteBytes(source, kOriginal);
    const TBytes kept = Pattern(64, 2);
    WriteBytes(backUp, kept);

    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t driver = ::fork();
    if (driver == 0) {
        // Mounted in a namespace of its own, which goes with the driver.
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(source.c_str(), save.c_str(), nullptr, MS_BIND, nullptr) != 0
            || (readOnly && ::mount(nullptr, save.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            ::_exit(125);
        ::execl(SAVE_DRIVER, SAVE_DRIVER, save.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(driver, &status, 0), driver);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 125) << "the save could not be bound";

    if (readOnly) {
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(said, "ﾌｧｲﾙ " + save + " を作成できません");
        EXPECT_EQ(ReadBytes(source), kOriginal);
        EXPECT_EQ(ReadBytes(backUp), kept) << "the backup was replaced for a save that cannot be written";
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0) << said;
        EXPECT_EQ(ReadBytes(source), Patched(kOriginal));
        EXPECT_EQ(ReadBytes(backUp), kOriginal);
    }
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

INSTANTIATE_TEST_SUITE_P(Mounts, ABoundSave, testing::Bool(),
                         [](const auto &info) { return info.param ? "ReadOnly" : "Writable"; });

// Another program's lease on the save (a file server's), given up when asked:
// it is held in a process of its own until its break comes.
class TLeaseHolder {
public:
    explicit TLeaseHolder(const std::string &path)
    {
        int told[2];
        EXPECT_EQ(::pipe(told), 0);
        FHolder = ::fork();
        if (FHolder == 0) {
            ::close(told[0]);
            sigset_t asked;
            sigemptyset(&asked);
            sigaddset(&asked, SIGUSR1);
            ::sigprocmask(SIG_BLOCK, &asked, nullptr);
            const int fd = ::open(path.c_str(), O_RDWR);
            const bool held = fd >= 0 && ::fcntl(fd, F_SETSIG, SIGUSR1) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
            const char byte = held ? '1' : '0';
            if (::write(told[1], &byte, 1) != 1 || !held)
                ::_exit(1);
            siginfo_t info{};
            ::sigwaitinfo(&asked, &info);
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::_exit(0);
        }
        ::close(told[1]);
        char byte = 0;
        FHeld = ::read(told[0], &byte, 1) == 1 && byte == '1';
        ::close(told[0]);
    }
    ~TLeaseHolder()
    {
        ::kill(FHolder, SIGKILL);
        ::waitpid(FHolder, nullptr, 0);
    }
    TLeaseHolder(const TLeaseHolder &) = delete;
    TLeaseHolder &operator=(const TLeaseHolder &) = delete;
    bool Held() const { return FHeld; }

private:
    pid_t FHolder = -1;
    bool FHeld = false;
};

TEST(WriteCommand, TheLoadAndTheReloadWaitForAnotherProgramsLease)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    WriteBytes(save, kOriginal);
    TZukFileDump dump;
    TZukBackUpFile backUp;
    {
        TLeaseHolder holder(save);
        ASSERT_TRUE(holder.Held());
        dump.FileName = save;
        ASSERT_TRUE(dump.LoadFile()) << dump.ErrMsg;
    }
    TLeaseHolder holder(save);
    ASSERT_TRUE(holder.Held());
    const TWriteResult result = RunWriteCommand(save, kCgModeWrites, dump, backUp);
    EXPECT_EQ(result.Outcome, TWriteOutcome::Written) << result.ErrMsg;
    EXPECT_EQ(ReadBytes(save), Patched(kOriginal));
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), kOriginal);
}

// A flush that fails is a failure of its step: the backup's folder, which
// makes the backup's new name last, fails the backup before the save is
// touched; the save's own, after its four bytes, is the save's write error,
// with every byte in and only its lasting unknown.
struct TFailedFlush {
    const char *Label;
    const char *Injection;
    const char *Shown;
    bool SavePatched;
};

void PrintTo(const TFailedFlush &c, std::ostream *out)
{
    *out << c.Label;
}

class AFailedFlush : public testing::TestWithParam<TFailedFlush> {};

TEST_P(AFailedFlush, IsTheErrorOfItsStep)
{
    const TFailedFlush &c = GetParam();
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    WriteBytes(save, kOriginal);
    const TDriverRun run = RunThrough(c.Injection, save);
    EXPECT_TRUE(run.Failed()) << "status " << run.Status;
    EXPECT_EQ(run.Output, c.Shown);
    EXPECT_EQ(ReadBytes(save), c.SavePatched ? Patched(kOriginal) : kOriginal);
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), kOriginal);
}

INSTANTIATE_TEST_SUITE_P(
    Flushes, AFailedFlush,
    testing::Values(TFailedFlush{"OfTheBackUpsFolder",
                                 "strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2",
                                 "バックアップ処理でエラーが発生しました。", false},
                    TFailedFlush{"OfTheSave",
                                 "strace -qq -o /dev/null -e trace=fdatasync -e inject=fdatasync:error=EIO:when=1",
                                 "ｽﾄﾘｰﾑへの書き込みｴﾗｰ", true}),
    [](const auto &info) { return std::string(info.param.Label); });

TEST(WriteCommand, AFolderThatCannotBeReadNeedsNoFlush)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root ignores the folder's bits: run as nobody, which needs root";
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    WriteBytes(save, kOriginal);
    ASSERT_EQ(::chown(save.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(dir.Root().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(dir.Root().c_str(), 0300), 0);
    const TDriverRun run = RunThrough(kAsNobody, save);
    ASSERT_EQ(::chmod(dir.Root().c_str(), 0700), 0);
    EXPECT_TRUE(run.Succeeded()) << run.Output;
    EXPECT_EQ(ReadBytes(save), Patched(kOriginal));
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), kOriginal);
}

} // namespace
