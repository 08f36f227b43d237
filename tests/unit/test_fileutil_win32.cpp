// What the replacing save and the backup copy keep, on the Win32 services.

#include <gtest/gtest.h>
#include <windows.h>

#include "fixtures.h"
#include "platform/core/fileutil.h"
#include "platform/core/sysutils.h"

namespace {

DWORD AttributesOf(const std::string &path)
{
    return ::GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
}

TEST(ReplaceFileContent, KeepsAttributesAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string path = dir.Path("save.ztv");
    WriteBytes(path, Pattern(10));
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const Bytes next = Pattern(20, 2);
    ReplaceFileContent(path, next.data(), next.size());
    EXPECT_EQ(ReadBytes(path), next);
    EXPECT_EQ(AttributesOf(path), DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"save.ztv"});
}

TEST(ReplaceFileContent, AFileWithOtherHardLinksIsRewrittenInPlace)
{
    TempDir dir;
    WriteBytes(dir.Path("save.ztv"), Pattern(100));
    ASSERT_TRUE(::CreateHardLinkA(dir.Path("other.ztv").c_str(), dir.Path("save.ztv").c_str(), nullptr));
    const Bytes next = Pattern(30, 4);
    ReplaceFileContent(dir.Path("save.ztv"), next.data(), next.size());
    EXPECT_EQ(ReadBytes(dir.Path("other.ztv")), next); // still one file, shorter now
}

TEST(ReplaceFileContent, AFileAnotherProgramHoldsKeepsItsContent)
{
    TempDir dir;
    const std::string path = dir.Path("save.ztv");
    const Bytes old = Pattern(64, 5);
    WriteBytes(path, old);
    const Bytes next = Pattern(32, 6);
    {
        HeldOpen game(path);
        EXPECT_THROW(ReplaceFileContent(path, next.data(), next.size()), EFCreateError);
    }
    {
        HeldOpen game(path, true); // may be written, not replaced
        EXPECT_THROW(ReplaceFileContent(path, next.data(), next.size()), EWriteError);
    }
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"save.ztv"});
}

TEST(CopyFileReplacing, OverwritesWithACompleteCopyAndTheSourceAttributes)
{
    TempDir dir;
    const Bytes content = Pattern(3 << 20, 5);
    WriteBytes(dir.Path("save.ztv"), content);
    ASSERT_TRUE(::SetFileAttributesA(dir.Path("save.ztv").c_str(), FILE_ATTRIBUTE_HIDDEN));
    WriteBytes(dir.Path("save.BAK"), Pattern(10, 6));
    ASSERT_TRUE(CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK")));
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), content);
    EXPECT_EQ(AttributesOf(dir.Path("save.BAK")), DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_FALSE(CopyFileReplacing(dir.Path("missing.ztv"), dir.Path("save.BAK")));
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), content);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"save.BAK", "save.ztv"}));
}

TEST(CopyFileReplacing, AHeldOrReadOnlyBackupIsLeftWhole)
{
    TempDir dir;
    WriteBytes(dir.Path("save.ztv"), Pattern(256 * 1024, 8));
    const Bytes previous = Pattern(1000, 9);
    WriteBytes(dir.Path("save.BAK"), previous);
    {
        HeldOpen reader(dir.Path("save.BAK"));
        EXPECT_FALSE(CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK")));
    }
    {
        WriteProtect protect(dir.Path("save.BAK"));
        EXPECT_FALSE(CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK")));
    }
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), previous);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"save.BAK", "save.ztv"}));
}

TEST(CopyFileReplacing, ACopyOfAReadOnlyFileIsReadOnlyToo)
{
    TempDir dir;
    const Bytes content = Pattern(100, 10);
    WriteBytes(dir.Path("save.ztv"), content);
    {
        WriteProtect protect(dir.Path("save.ztv"));
        ASSERT_TRUE(CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK")));
    }
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), content);
    EXPECT_EQ(AttributesOf(dir.Path("save.BAK")), DWORD(FILE_ATTRIBUTE_READONLY));
    ::SetFileAttributesA(dir.Path("save.BAK").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"save.BAK", "save.ztv"}));
}

} // namespace
