// What the replacing save keeps of the file it replaces, and what it does
// when a step fails.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "fixtures.h"
#include "platform/core/files/replacement.h"
#include "platform/core/files/copy.h"

namespace {

mode_t ModeOf(const std::string &path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(ReplaceFileContent, KeepsPermissionBitsAndLeavesNoTemporaryFile)
{
    TTempDir dir;
    const std::string path = dir.Path("save.ztv");
    WriteBytes(path, Pattern(10));
    ::chmod(path.c_str(), 0640);
    const TBytes next = Pattern(20, 2);
    ReplaceFileContent(path, next.data(), next.size());
    EXPECT_EQ(ReadBytes(path), next);
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"save.ztv"});
}

TEST(ReplaceFileContent, WritersSideBySideNeverFailEachOther)
{
    // Each replaces the same file with contents of its own, over and over; a
    // temporary file shared between them would fail one or the other.
    TTempDir dir;
    const std::string path = dir.Path("shared.reg");
    constexpr int kWriters = 4, kWrites = 100;
    InProcessesSideBySide(kWriters, [&](int w) {
        const TBytes mine = Pattern(4096, static_cast<unsigned>(w + 1));
        for (int i = 0; i < kWrites; ++i)
            ReplaceFileContent(path, mine.data(), mine.size());
    });
    const TBytes last = ReadBytes(path);
    bool whole = false;
    for (int w = 0; w < kWriters; ++w)
        whole = whole || last == Pattern(4096, static_cast<unsigned>(w + 1));
    EXPECT_TRUE(whole);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"shared.reg"});
}

TEST(ReplaceFileContent, WritesThroughASymbolicLinkToItsTarget)
{
    TTempDir dir;
    WriteBytes(dir.Path("real.ztv"), Pattern(10));
    ASSERT_EQ(::symlink("real.ztv", dir.Path("link.ztv").c_str()), 0);
    const TBytes next = Pattern(5, 3);
    ReplaceFileContent(dir.Path("link.ztv"), next.data(), next.size());
    struct stat lst {};
    ::lstat(dir.Path("link.ztv").c_str(), &lst);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(ReadBytes(dir.Path("real.ztv")), next);
}

TEST(ReplaceFileContent, AFileWithOtherHardLinksIsRewrittenInPlace)
{
    TTempDir dir;
    WriteBytes(dir.Path("save.ztv"), Pattern(100));
    ASSERT_EQ(::link(dir.Path("save.ztv").c_str(), dir.Path("other.ztv").c_str()), 0);
    const TBytes next = Pattern(30, 4);
    ReplaceFileContent(dir.Path("save.ztv"), next.data(), next.size());
    EXPECT_EQ(ReadBytes(dir.Path("other.ztv")), next); // still one file, shorter now
}

TEST(CopyFileReplacing, OverwritesWithACompleteCopyAndTheSourceMode)
{
    TTempDir dir;
    const TBytes content = Pattern(3 << 20, 5);
    WriteBytes(dir.Path("save.ztv"), content);
    ::chmod(dir.Path("save.ztv").c_str(), 0600);
    WriteBytes(dir.Path("save.BAK"), Pattern(10, 6));
    ASSERT_TRUE(CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK")));
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), content);
    EXPECT_EQ(ModeOf(dir.Path("save.BAK")), 0600u);
    EXPECT_FALSE(CopyFileReplacing(dir.Path("missing.ztv"), dir.Path("save.BAK")));
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), content);
}

TEST(CopyFileReplacing, ACopyThatFailsPartWayLeavesTheOldDestinationWhole)
{
    TTempDir dir;
    WriteBytes(dir.Path("save.ztv"), Pattern(256 * 1024, 8));
    const TBytes previous = Pattern(1000, 9);
    WriteBytes(dir.Path("save.BAK"), previous);
    bool copied = true;
    WithFileSizeLimit(64 * 1024, [&] { copied = CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK")); });
    EXPECT_FALSE(copied);
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), previous);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"save.BAK", "save.ztv"}));
}

// In place, the new bytes go over the old and the file is cut to its length
// only afterwards: a write cut short leaves it no shorter, new bytes first.
TEST(ReplaceFileContent, AnInPlaceWriteCutShortLeavesTheNewBytesThenTheOld)
{
    TTempDir dir;
    const std::string path = dir.Path("save.ztv");
    const TBytes old = Pattern(200 * 1024, 1), next = Pattern(200 * 1024, 2);
    WriteBytes(path, old);
    ASSERT_EQ(::link(path.c_str(), dir.Path("other.ztv").c_str()), 0);
    constexpr std::size_t kLimit = 64 * 1024;
    WithFileSizeLimit(kLimit, [&] {
        EXPECT_EQ(MessageOf<EWriteError>([&] { ReplaceFileContent(path, next.data(), next.size()); }),
                  "ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
    });
    TBytes expected(next.begin(), next.begin() + kLimit);
    expected.insert(expected.end(), old.begin() + kLimit, old.end());
    EXPECT_EQ(ReadBytes(path), expected);
}

// A step of the save that fails for real, injected by strace into the write
// command's file steps run as a process of their own (save_driver): the save
// fails and the file is left as it was, never taken for a new one.
struct TFailedStep {
    const char *Label;
    const char *Strace; // what to trace and to fail; %s is the save's path
    const char *Call;   // the start of the traced call that must have failed
    const char *Detail; // and what else its line must hold
};

void PrintTo(const TFailedStep &step, std::ostream *out)
{
    *out << step.Label;
}

class FailedSteps : public testing::TestWithParam<TFailedStep> {};

TEST_P(FailedSteps, FailTheSaveAndLeaveTheFileAsItWas)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv"), log = dir.Path("strace.log");
    const TBytes content = Pattern(100);
    WriteBytes(save, content);
    ASSERT_EQ(::chmod(save.c_str(), 0640), 0);

    const std::string command = std::string(kUntracedLeakCheck) + "strace -qq -o " + log + " "
        + FormatS(GetParam().Strace, save) + " " SAVE_DRIVER " " + save + " 3 >/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save did not fail: " << command;

    std::ifstream in(log);
    std::stringstream traced;
    traced << in.rdbuf();
    const std::string call = FormatS(GetParam().Call, save);
    bool hit = false;
    for (std::string line; std::getline(traced, line);)
        hit = hit
            || (line.starts_with(call) && line.find(GetParam().Detail) != std::string::npos
                && line.ends_with("(INJECTED)"));
    ASSERT_TRUE(hit) << "strace failed no " << call << ":\n" << traced.str();

    EXPECT_EQ(ReadBytes(save), content);
    EXPECT_EQ(ModeOf(save), 0640u);
    std::remove(log.c_str());
    for (const std::string &name : dir.Entries())
        EXPECT_TRUE(name == "DATA1.ztv" || name == "DATA1.BAK") << name << " left behind";
}

// The first three looks at the save are the reload's at the file it holds
// (its look for a link goes through the folder), the backup's at the file held
// and the save's; the fourth asks whether the name still names the file held.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedSteps,
    testing::Values(TFailedStep{"FileNotLookedAt", "-P %s -e trace=newfstatat -e inject=newfstatat:error=EIO:when=4+",
                                "newfstatat(AT_FDCWD, \"%s\", ", ", 0) "}),
    [](const auto &info) { return std::string(info.param.Label); });

} // namespace
