// The write command (RunWriteCommand, as save_driver runs it: reload,
// unchanged check, backup, patch, save) killed at random moments, over and
// over: after every kill the save is what it was before that run or after it,
// the backup is the previous one or a whole copy, and once a run gets through
// no temporary file is left beside them. The test is bounded by a number of
// runs, not by time, so a slow machine only makes it take longer.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"

namespace {

using TClock = std::chrono::steady_clock;

// What run `run` of the driver makes of `content`.
TBytes Patched(TBytes content, std::int32_t run)
{
    if (content.size() < 8)
        content.resize(8);
    const unsigned char head[8] = {0xFF, 0xFF, 0xFF, 0xFD, static_cast<unsigned char>(run),
                                   static_cast<unsigned char>(run >> 8), static_cast<unsigned char>(run >> 16),
                                   static_cast<unsigned char>(run >> 24)};
    std::copy(std::begin(head), std::end(head), content.begin());
    return content;
}

std::optional<TBytes> ReadIfThere(const std::string &path)
{
    if (::access(path.c_str(), F_OK) != 0)
        return std::nullopt;
    return ReadBytes(path);
}

struct TOutcome {
    bool Killed;
    TClock::duration Worked; // from the start of its work to its end or its kill
};

// Runs the driver once; kills it `killAfter` into the command, or when null
// lets it finish.
TOutcome RunDriver(const std::string &path, std::int32_t run, std::optional<TClock::duration> killAfter)
{
    int output[2];
    EXPECT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        const std::string number = std::to_string(run);
        ::execl(SAVE_DRIVER, SAVE_DRIVER, "--stop", path.c_str(), number.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    // The driver stops itself just before the command; its output pipe hangs
    // up when it ends.
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status)) << "the driver did not reach the command: status " << status;
    const auto start = TClock::now();
    ::kill(child, SIGCONT);
    pollfd ended{output[0], POLLIN, 0};
    if (killAfter) {
        const auto ns = std::chrono::nanoseconds(*killAfter).count();
        const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        if (::ppoll(&ended, 1, &timeout, nullptr) == 0)
            ::kill(child, SIGKILL);
    }
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    const auto worked = TClock::now() - start;
    ::close(output[0]);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!killed) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    return {killed, worked};
}

TEST(KilledMidSave, TheSaveAndItsBackUpAreAlwaysWhole)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv"), backUp = dir.Path("DATA1.BAK");
    const std::vector<std::string> bothFiles = {"DATA1.BAK", "DATA1.ztv"};
    WriteBytes(save, Pattern(4 << 20));

    // The kills fall within about as long as the last runs that got through took.
    std::int32_t run = 1;
    std::vector<TClock::duration> recent;
    for (; run <= 5; ++run) {
        const TBytes before = ReadBytes(save);
        recent.push_back(RunDriver(save, run, std::nullopt).Worked);
        ASSERT_EQ(ReadBytes(save), Patched(before, run));
        ASSERT_EQ(ReadBytes(backUp), before);
    }
    auto killMoment = [&recent](std::mt19937 &random) {
        std::vector<TClock::duration> sorted(recent.end() - 5, recent.end());
        std::sort(sorted.begin(), sorted.end());
        const auto span = std::chrono::nanoseconds(sorted[2]).count() * 5 / 4;
        return std::chrono::nanoseconds(std::uniform_int_distribution<long long>(0, span)(random));
    };

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int kills = 0, finished = 0, backUpOnly = 0, bothOld = 0, bothNew = 0;
    const auto enough = [&] { return kills >= 200 && bothOld > 0 && backUpOnly > 0 && bothNew > 0; };
    for (int attempt = 0; !enough() && attempt < 600; ++attempt, ++run) {
        const TBytes before = ReadBytes(save), after = Patched(before, run);
        const std::optional<TBytes> previousBackUp = ReadIfThere(backUp);
        const TOutcome outcome = RunDriver(save, run, killMoment(random));
        const TBytes now = ReadBytes(save);
        const std::optional<TBytes> backUpNow = ReadIfThere(backUp);
        ASSERT_TRUE(now == before || now == after) << "run " << run << ": the save is neither old nor new";
        ASSERT_TRUE(backUpNow == previousBackUp || backUpNow == before)
            << "run " << run << ": the backup is neither the previous one nor a whole copy";
        if (outcome.Killed) {
            ++kills;
            // After a kill between backup and save the two stages look alike.
            const bool told = previousBackUp != before;
            bothOld += told && now == before && backUpNow == previousBackUp;
            backUpOnly += told && now == before && backUpNow == before;
            bothNew += now == after;
        } else {
            ++finished;
            recent.push_back(outcome.Worked);
            ASSERT_EQ(now, after);
            ASSERT_EQ(dir.Entries(), bothFiles) << "run " << run << " left a file behind";
        }
    }
    EXPECT_GE(kills, 200) << "only " << kills << " kills in 600 runs";
    // The kills fell before the backup, between backup and save, and after it.
    EXPECT_GT(bothOld, 0);
    EXPECT_GT(backUpOnly, 0);
    EXPECT_GT(bothNew, 0);

    const TBytes before = ReadBytes(save);
    ASSERT_FALSE(RunDriver(save, run, std::nullopt).Killed);
    EXPECT_EQ(ReadBytes(save), Patched(before, run));
    EXPECT_EQ(dir.Entries(), bothFiles);
    RecordProperty("kills", kills);
    RecordProperty("finished", finished);
    RecordProperty("before", bothOld);
    RecordProperty("between", backUpOnly);
    RecordProperty("after", bothNew);
}

} // namespace
