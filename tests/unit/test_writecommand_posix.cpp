// The write command when the reload fails for real while the save is still
// there: the save loaded, then changed under the command so that it cannot be
// read again. The command shows the reload's error and writes nothing; the
// loaded copy must not go over a save it can no longer see. (A save that has
// become a directory or a FIFO: test_groundmoves.cpp, through the window.)

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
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

struct TDriverRun {
    int Status;
    std::string Output;
};

// save_driver loads `save` and stops before the command; `change` runs then,
// and the command after it. With `unprivileged` it runs as nobody.
TDriverRun RunDriverAround(const std::string &save, bool unprivileged, bool memoryLimited,
                           const std::function<void()> &change)
{
    int output[2];
    EXPECT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        if (unprivileged && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
                             || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(126);
        if (memoryLimited && kSanitized) {
            const char *options = std::getenv("ASAN_OPTIONS");
            const std::string limited = std::string(options ? options : "") + ":allocator_may_return_null=1"
                ":max_allocation_size_mb=64";
            ::setenv("ASAN_OPTIONS", limited.c_str(), 1);
        } else if (memoryLimited) {
            const rlimit limit{kGrown / 2, kGrown / 2};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(126);
        }
        ::execl(SAVE_DRIVER, SAVE_DRIVER, "--stop", save.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status)) << "the driver did not load the save: status " << status;
    change();
    ::kill(child, SIGCONT);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return {status, text};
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
        ASSERT_EQ(::chown(dir.Root().c_str(), 65534, 65534), 0);
    }
    WriteBytes(save, Pattern(64));
    if (unprivileged) {
        ASSERT_EQ(::chown(save.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    const TDriverRun run = RunDriverAround(save, unprivileged, row.MemoryLimited, [&] {
        row.Change(save);
        ASSERT_EQ(::stat(save.c_str(), &before), 0);
    });
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 1) << "status " << run.Status;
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
        ASSERT_EQ(::chown(dir.Root().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(save.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(backup.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(save.c_str(), 0444), 0);

    const TDriverRun run = RunDriverAround(save, root, false, [] {});
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 1) << "status " << run.Status;
    EXPECT_EQ(run.Output, "ﾌｧｲﾙ " + save + " を作成できません");
    EXPECT_EQ(ReadBytes(save), Pattern(64));
    EXPECT_EQ(ReadBytes(backup), kept);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

} // namespace
