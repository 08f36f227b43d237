// What the replacing save keeps of the file it replaces.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "platform/core/fileutil.h"

namespace {

// Checks on real files in a temporary folder what ReplaceFileContent and CopyFileReplacing keep:
// mode bits, symbolic links, hard links, and the old destination when a copy fails. The tests
// write known patterns, make one call and read the result back by name. Most also list the folder,
// which shows that no temporary file stays behind.
mode_t ModeOf(const std::string &path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Drops the file type and keeps the permission, set-id and sticky bits.
    return st.st_mode & 07777;
}

TEST(ReplaceFileContent, KeepsPermissionBitsAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string path = dir.Path("save.ztv");
    WriteBytes(path, Pattern(10));
    ::chmod(path.c_str(), 0640);
    const Bytes next = Pattern(20, 2);
    ReplaceFileContent(path, next.data(), next.size());
    EXPECT_EQ(ReadBytes(path), next);
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"save.ztv"});
}

TEST(ReplaceFileContent, WritersSideBySideNeverFailEachOther)
{
    // Each replaces the same file with contents of its own, over and over; a
    // temporary file shared between them would fail one or the other.
    TempDir dir;
    const std::string path = dir.Path("shared.reg");
    constexpr int kWriters = 4, kWrites = 100;
    InProcessesSideBySide(kWriters, [&](int w) {
        // Seeds 1 to 4 give the writers different contents, so the final file can be matched to
        // one of them.
        const Bytes mine = Pattern(4096, static_cast<unsigned>(w + 1));
        for (int i = 0; i < kWrites; ++i)
            ReplaceFileContent(path, mine.data(), mine.size());
    });
    const Bytes last = ReadBytes(path);
    bool whole = false;
    // Any writer may finish last, so the file must equal one of the four patterns in full; a mix
    // of two would match none.
    for (int w = 0; w < kWriters; ++w)
        whole = whole || last == Pattern(4096, static_cast<unsigned>(w + 1));
    EXPECT_TRUE(whole);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"shared.reg"});
}

TEST(ReplaceFileContent, WritesThroughASymbolicLinkToItsTarget)
{
    TempDir dir;
    WriteBytes(dir.Path("real.ztv"), Pattern(10));
    // The target is relative, so it is looked up in the link's own folder.
    ASSERT_EQ(::symlink("real.ztv", dir.Path("link.ztv").c_str()), 0);
    const Bytes next = Pattern(5, 3);
    ReplaceFileContent(dir.Path("link.ztv"), next.data(), next.size());
    // lstat looks at the link itself; stat would follow it and could not show that the link had
    // been replaced by a plain file.
    struct stat lst {};
    ::lstat(dir.Path("link.ztv").c_str(), &lst);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(ReadBytes(dir.Path("real.ztv")), next);
}

TEST(ReplaceFileContent, AFileWithOtherHardLinksIsRewrittenInPlace)
{
    TempDir dir;
    WriteBytes(dir.Path("save.ztv"), Pattern(100));
    ASSERT_EQ(::link(dir.Path("save.ztv").c_str(), dir.Path("other.ztv").c_str()), 0);
    const Bytes next = Pattern(30, 4);
    ReplaceFileContent(dir.Path("save.ztv"), next.data(), next.size());
    EXPECT_EQ(ReadBytes(dir.Path("other.ztv")), next); // still one file, shorter now
}

TEST(CopyFileReplacing, OverwritesWithACompleteCopyAndTheSourceMode)
{
    TempDir dir;
    const Bytes content = Pattern(3 << 20, 5);
    WriteBytes(dir.Path("save.ztv"), content);
    ::chmod(dir.Path("save.ztv").c_str(), 0600);
    WriteBytes(dir.Path("save.BAK"), Pattern(10, 6));
    ASSERT_TRUE(CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK")));
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), content);
    EXPECT_EQ(ModeOf(dir.Path("save.BAK")), 0600u);
    // With no source the copy reports false, and the backup made just before must survive.
    EXPECT_FALSE(CopyFileReplacing(dir.Path("missing.ztv"), dir.Path("save.BAK")));
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), content);
}

TEST(CopyFileReplacing, ACopyThatFailsPartWayLeavesTheOldDestinationWhole)
{
    TempDir dir;
    WriteBytes(dir.Path("save.ztv"), Pattern(256 * 1024, 8));
    const Bytes previous = Pattern(1000, 9);
    WriteBytes(dir.Path("save.BAK"), previous);
    // Starts as true, so the check below passes only if the call really returned false.
    bool copied = true;
    // The source is 256 KB and the limit 64 KB, so the copy has begun when it fails.
    WithFileSizeLimit(64 * 1024, [&] { copied = CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK")); });
    EXPECT_FALSE(copied);
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), previous);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"save.BAK", "save.ztv"}));
}

} // namespace
