#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "platform/core/files/folderlisting.h"

namespace {

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Saves as a player's folder holds them, beside what only looks like one.
class FolderListing : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name :
             {"DATA1.ztv", "DATA2.ZTV", "\x83\x5c\x83\x8b.ztv", "caf\xe9.ztv", ".old.ztv", "notes.txt"})
            WriteBytes(dir.Path(name), {1, 2, 3, 4});
        ASSERT_EQ(::mkdir(dir.Path("folder.ztv").c_str(), 0700), 0);
        ASSERT_EQ(::mkfifo(dir.Path("pipe.ztv").c_str(), 0600), 0);
        ASSERT_EQ(::symlink("DATA1.ztv", dir.Path("link.ztv").c_str()), 0);
        ASSERT_EQ(::symlink("gone.ztv", dir.Path("dangling.ztv").c_str()), 0);
    }
    TTempDir dir;
};

TEST_F(FolderListing, NamesTheRegularFilesThatMatchByTheirOwnBytesInAnyLetterCase)
{
    const std::vector<std::string> expected = Sorted(
        {"DATA1.ztv", "DATA2.ZTV", "\x83\x5c\x83\x8b.ztv", "caf\xe9.ztv", ".old.ztv", "link.ztv"});
    EXPECT_EQ(Sorted(RegularFilesMatching(dir.Root(), "*.ztv")), expected);
    EXPECT_EQ(Sorted(RegularFilesMatching(dir.Root() + "/", "*.ztv")), expected);
}

TEST_F(FolderListing, AFolderThatCannotBeReadHoldsNone)
{
    EXPECT_TRUE(RegularFilesMatching(dir.Path("missing"), "*.ztv").empty());
    EXPECT_TRUE(RegularFilesMatching(dir.Path("DATA1.ztv"), "*").empty());
}

} // namespace
