// Save files under names and paths that a careless file layer gets wrong:
// odd bytes in the name, the longest name and the longest path there are.

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/writecommand.h"
#include "fixtures.h"

namespace {

struct THostileName {
    const char *Name;
    std::string File;
    std::string BackUp; // its name beside the file
};

void PrintTo(const THostileName &c, std::ostream *out)
{
    *out << c.Name;
}

class HostileNames : public testing::TestWithParam<THostileName> {};

// Loads `path` as the load command does and runs the write command on it;
// returns whether it was patched and its backup made.
bool RoundTrip(const std::string &path)
{
    const TBytes old = Pattern(5000, 3);
    WriteBytes(path, old);
    TZukFileDump dump;
    dump.FileName = path;
    EXPECT_TRUE(dump.LoadFile()) << dump.ErrMsg;
    TZukBackUpFile backUp;
    const TWriteResult result = RunWriteCommand(path, kCgModeWrites, dump, backUp);
    EXPECT_EQ(ShownText(result), "データを書き換えました。");
    EXPECT_EQ(ReadBytes(path), Patched(old));
    if (result.Done()) {
        EXPECT_EQ(ReadBytes(backUp.BackUpFileName), old);
    }
    return result.Done();
}

TEST_P(HostileNames, LoadSaveAndBackUpLikeAnyOther)
{
    TTempDir dir;
    const THostileName &c = GetParam();
    EXPECT_TRUE(RoundTrip(dir.Path(c.File)));
    std::vector<std::string> expected = {c.File, c.BackUp};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected);
}

const std::string kLongestName = std::string(NAME_MAX - 4, 'n');

INSTANTIATE_TEST_SUITE_P(Cases, HostileNames,
                         testing::Values(THostileName{"Blanks", " save  data .ztv", " save  data .BAK"},
                                         THostileName{"ControlBytes", "save\x01\t\n\x7f.ztv", "save\x01\t\n\x7f.BAK"},
                                         // A separator to the backup's name splitter, an ordinary byte here.
                                         THostileName{"Backslash", "C:\\GAME\\save.ztv", "C:\\GAME\\save.BAK"},
                                         // Ordinary characters of a name here, as on no Windows.
                                         THostileName{"Wildcards", "sa*ve?.ztv", "sa*ve?.BAK"},
                                         THostileName{"Japanese", "セーブデータ１.ztv", "セーブデータ１.BAK"},
                                         THostileName{"InvalidUtf8", "save\xff\xfe\xc3(\x80.ztv",
                                                      "save\xff\xfe\xc3(\x80.BAK"},
                                         THostileName{"LongestName", kLongestName + ".ztv", kLongestName + ".BAK"}),
                         [](const auto &info) { return std::string(info.param.Name); });

// Directories below `root`, as long as names may be, until the path is `length` bytes.
std::string DeepDirectory(const std::string &root, std::size_t length)
{
    std::string path = root;
    while (path.size() < length) {
        const std::size_t part = std::min<std::size_t>(NAME_MAX, length - path.size() - 1);
        path += "/" + std::string(std::max<std::size_t>(part, 1), 'd');
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path.size();
    }
    return path;
}

TEST(HostilePaths, APathOfTheLongestLengthSavesAndBacksUp)
{
    // A short name in the deepest directory leaves no room for a longer one.
    TTempDir dir;
    const std::string file = "a.ztv";
    const std::string deep = DeepDirectory(dir.Root(), PATH_MAX - 1 - file.size() - 1);
    const std::string path = deep + "/" + file;
    ASSERT_EQ(path.size(), PATH_MAX - 1u);
    EXPECT_TRUE(RoundTrip(path));
    EXPECT_EQ(ReadBytes(deep + "/a.BAK"), Pattern(5000, 3));
}

// Bytes this process has read so far, by any means.
long long BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

TEST(HostileFiles, ASparseFileTooLargeForTheBufferIsRefusedBeforeAnythingIsRead)
{
    TTempDir dir;
    const std::string path = dir.Path("huge.ztv");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
    ::close(fd);
    TZukFileDump dump;
    dump.FileName = path;
    const long long before = BytesReadSoFar();
    ASSERT_GE(before, 0);
    EXPECT_FALSE(dump.LoadFile());
    EXPECT_LT(BytesReadSoFar() - before, 4096);
    EXPECT_EQ(dump.GetSize(), 0);
}

} // namespace
