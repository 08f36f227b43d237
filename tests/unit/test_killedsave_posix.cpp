// The write command (RunWriteCommand, as save_driver runs it: reload,
// unchanged check, backup, patch, save) killed at each of its system calls in
// turn: the calls of one complete run are counted, then each run starts from
// the same save and backup and is killed as it enters call N. After every
// kill the save is the old or the new one byte for byte, the backup the
// previous one or a whole copy, and a patched save has its whole backup; one
// more complete run then leaves the new save, its backup and nothing else.
// The patch marks the save's first and last bytes, so that a save written in
// more than one piece, or out of order, is caught between the pieces.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"

extern char **environ;

namespace {

constexpr std::int32_t kRun = 0x5A5A0001;

// What the driver's run `kRun` makes of `content`: ＣＧモード, and the run's
// number at bytes 4 to 7 and at the last four.
TBytes PatchedByTheRun(TBytes content)
{
    const unsigned char head[4] = {0xFF, 0xFF, 0xFF, 0xFD};
    std::copy(std::begin(head), std::end(head), content.begin());
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(static_cast<std::uint32_t>(kRun) >> (8 * i));
        content[4 + i] = byte;
        content[content.size() - 4 + i] = byte;
    }
    return content;
}

std::optional<TBytes> ReadIfThere(const std::string &path)
{
    if (::access(path.c_str(), F_OK) != 0)
        return std::nullopt;
    return ReadBytes(path);
}

struct TKilledRun {
    bool Killed = false; // as it entered the call asked for
    int Calls = 0;       // the calls it entered
    int Status = 0;
};

// The driver's environment: a sanitizer's leak check traces the process
// itself, which cannot be done under our tracing.
std::vector<std::string> DriverEnvironment()
{
    std::vector<std::string> env;
    for (char **var = environ; *var; ++var)
        if (!std::string_view(*var).starts_with("ASAN_OPTIONS="))
            env.emplace_back(*var);
    const char *asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    return env;
}

// Runs the driver's command on `save`, counting the system calls it enters
// from the command's first (the driver stops itself just before it); kills
// it as it enters call `killAt`, or lets it end when that is none.
TKilledRun RunDriver(const std::string &save, std::optional<int> killAt)
{
    const std::string run = std::to_string(kRun);
    const char *argv[] = {SAVE_DRIVER, "--stop", save.c_str(), run.c_str(), nullptr};
    const std::vector<std::string> env = DriverEnvironment();
    std::vector<char *> envp;
    for (const auto &var : env)
        envp.push_back(const_cast<char *>(var.c_str()));
    envp.push_back(nullptr);
    const pid_t driver = ::fork();
    if (driver == 0) {
        ::execve(SAVE_DRIVER, const_cast<char **>(argv), envp.data());
        ::_exit(127);
    }
    TKilledRun outcome;
    EXPECT_EQ(::waitpid(driver, &outcome.Status, WUNTRACED), driver);
    if (!WIFSTOPPED(outcome.Status)) {
        ADD_FAILURE() << "the driver did not reach the command: status " << outcome.Status;
        return outcome;
    }
    if (::ptrace(PTRACE_SEIZE, driver, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        ADD_FAILURE() << "cannot trace the driver: " << std::strerror(errno);
        ::kill(driver, SIGKILL);
        ::waitpid(driver, nullptr, 0);
        return outcome;
    }
    ::kill(driver, SIGCONT);
    for (int status = 0;;) {
        if (::waitpid(driver, &status, 0) != driver || WIFEXITED(status) || WIFSIGNALED(status)) {
            outcome.Status = status;
            break;
        }
        int deliver = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, driver, sizeof info, &info) > 0
                && info.op == PTRACE_SYSCALL_INFO_ENTRY && ++outcome.Calls == killAt) {
                ::kill(driver, SIGKILL);
                outcome.Killed = true;
            }
        } else if (status >> 16 == PTRACE_EVENT_STOP) {
            // Stopped or continued as a group: it goes on.
        } else {
            // Our SIGCONT has done its work; any other signal goes on to the driver.
            deliver = WSTOPSIG(status) == SIGCONT ? 0 : WSTOPSIG(status);
        }
        ::ptrace(PTRACE_SYSCALL, driver, nullptr, deliver);
    }
    return outcome;
}

class KilledMidSave : public testing::Test {
protected:
    void SetUp() override { Restore(); }

    // A save of several pages beside the backup of an earlier one, and
    // nothing else.
    void Restore()
    {
        for (const auto &name : dir.Entries())
            std::remove(dir.Path(name).c_str());
        WriteBytes(save, before);
        WriteBytes(backUp, olderBackUp);
    }

    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv"), backUp = dir.Path("DATA1.BAK");
    const TBytes before = Pattern(1 << 20, 3), after = PatchedByTheRun(before), olderBackUp = Pattern(1 << 20, 4);
    const std::vector<std::string> bothFiles = {"DATA1.BAK", "DATA1.ztv"};
};

TEST_F(KilledMidSave, AtEveryCallLeavesTheSaveOldOrNewWithItsWholeBackUp)
{
    const TKilledRun complete = RunDriver(save, std::nullopt);
    ASSERT_TRUE(WIFEXITED(complete.Status) && WEXITSTATUS(complete.Status) == 0) << "status " << complete.Status;
    ASSERT_EQ(ReadBytes(save), after);
    ASSERT_EQ(ReadBytes(backUp), before);
    ASSERT_GT(complete.Calls, 10) << "no calls counted";

    int keptOld = 0, backedUpOnly = 0, patched = 0;
    for (int call = 1; call <= complete.Calls; ++call) {
        SCOPED_TRACE("killed at call " + std::to_string(call) + " of " + std::to_string(complete.Calls));
        Restore();
        const TKilledRun killed = RunDriver(save, call);
        ASSERT_TRUE(killed.Killed && WIFSIGNALED(killed.Status) && WTERMSIG(killed.Status) == SIGKILL)
            << "the run ended before that call: it went otherwise than the one counted; status " << killed.Status;

        const TBytes now = ReadBytes(save);
        const std::optional<TBytes> backUpNow = ReadIfThere(backUp);
        ASSERT_TRUE(now == before || now == after) << "the save is neither old nor new";
        ASSERT_TRUE(backUpNow == olderBackUp || backUpNow == before)
            << "the backup is neither the previous one nor a whole copy";
        if (now == after) {
            ASSERT_EQ(backUpNow, before) << "the save is patched, yet its backup is not the whole save it was";
        }
        keptOld += now == before && backUpNow == olderBackUp;
        backedUpOnly += now == before && backUpNow == before;
        patched += now == after;

        const TKilledRun next = RunDriver(save, std::nullopt);
        ASSERT_TRUE(WIFEXITED(next.Status) && WEXITSTATUS(next.Status) == 0)
            << "the next run: status " << next.Status;
        ASSERT_EQ(ReadBytes(save), after) << "the next run";
        ASSERT_EQ(ReadBytes(backUp), before) << "the next run";
        ASSERT_EQ(dir.Entries(), bothFiles) << "the next run left a file behind";
    }
    // The kills fell before the backup, between the backup and the patch, and after it.
    EXPECT_GT(keptOld, 0);
    EXPECT_GT(backedUpOnly, 0);
    EXPECT_GT(patched, 0);
    RecordProperty("calls", complete.Calls);
}

} // namespace
