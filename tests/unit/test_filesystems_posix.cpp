// The file systems players keep saves on, each mounted for the test: a save
// with an older backup beside it is patched; and a game that holds its save open through the path behind the mount
// and saves while the command runs is never written over, even where the
// file system's lease cannot see the game (FUSE) or its times move only by
// whole seconds (exFAT). Needs root and /dev/fuse; a file system this machine
// cannot mount is skipped, saying which.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "fixtures.h"
#include "stoppingdriver_posix.h"

namespace {

const std::string kChanged = "データが他のプログラムによって変更されたため、書き換えませんでした。";

struct TFileSystem {
    const char *Label;
    // Makes `image` (when the file system needs one) and mounts it, or for a
    // bind mount `behind`, on `at`; false when this machine cannot.
    const char *Mount; // a shell command; IMAGE, BEHIND and AT stand for the paths
    bool BehindIsTheMount; // the game writes through the path behind the mount
};

void PrintTo(const TFileSystem &fs, std::ostream *out)
{
    *out << fs.Label;
}

std::string Substituted(std::string command, const std::string &image, const std::string &behind, const std::string &at)
{
    for (const auto &[word, path] : {std::pair<std::string, std::string> {"IMAGE", image}, {"BEHIND", behind}, {"AT", at}})
        for (auto found = command.find(word); found != std::string::npos; found = command.find(word, found + path.size()))
            command.replace(found, word.size(), path);
    return command;
}

class TMounted {
public:
    TMounted(const TFileSystem &fs, const TTempDir &dir)
        : FAt(dir.Path("mnt")), FBehind(fs.BehindIsTheMount ? dir.Path("behind") : FAt), FImage(dir.Path("fs.img"))
    {
        ::mkdir(FAt.c_str(), 0755);
        ::mkdir(dir.Path("behind").c_str(), 0755);
        const std::string command = Substituted(fs.Mount, FImage, dir.Path("behind"), FAt) + " >/dev/null 2>&1";
        FMounted = std::system(command.c_str()) == 0;
    }
    ~TMounted()
    {
        if (FMounted && ::umount2(FAt.c_str(), 0) != 0)
            ::umount2(FAt.c_str(), MNT_DETACH);
        // A FUSE driver of a block device has its image on a loop device of its own.
        const std::string detach = "losetup -j '" + FImage + "' -O NAME -n | xargs -r losetup -d >/dev/null 2>&1";
        [[maybe_unused]] const int detached = std::system(detach.c_str());
    }
    TMounted(const TMounted &) = delete;
    TMounted &operator=(const TMounted &) = delete;
    bool Mounted() const { return FMounted; }
    std::string Path(const std::string &name) const { return FAt + "/" + name; }
    std::string Behind(const std::string &name) const { return FBehind + "/" + name; }

private:
    std::string FAt, FBehind, FImage;
    bool FMounted = false;
};

class FileSystems : public testing::TestWithParam<TFileSystem> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a file system needs root";
        mounted = std::make_unique<TMounted>(GetParam(), dir);
        if (!mounted->Mounted())
            GTEST_SKIP() << "this machine cannot mount " << GetParam().Label;
    }

    TTempDir dir;
    std::unique_ptr<TMounted> mounted;
};

TEST_P(FileSystems, PatchTheSaveBesideAnOlderBackUpOrLeaveIt)
{
    const std::string save = mounted->Path("DATA1.ztv"), backUp = mounted->Path("DATA1.BAK");
    const TBytes original = Pattern(5000), older = Pattern(300, 7);
    WriteBytes(save, original);
    WriteBytes(backUp, older);
    TStoppingDriver driver({save});
    ASSERT_TRUE(driver.Stopped());
    driver.Continue();
    const TDriverRun run = driver.Finish();
    EXPECT_TRUE(run.Succeeded()) << "status " << run.Status << ": " << run.Output;
    EXPECT_EQ(ReadBytes(save), Patched(original));
    EXPECT_EQ(ReadBytes(backUp), original);
}

// The game holds its save open all along, through the path behind the mount
// where there is one, and saves the same number of bytes right after the
// backup, within the same second.
TEST_P(FileSystems, NeverPutTheOldCopyOverTheGamesNewerSave)
{
    const std::string save = mounted->Path("DATA1.ztv");
    const TBytes original = Pattern(5000), game = Pattern(5000, 3);
    WriteBytes(save, original);
    const int held = ::open(mounted->Behind("DATA1.ztv").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    TStoppingDriver driver({"--stop-at", "backedup", save});
    ASSERT_TRUE(driver.Stopped());
    driver.Continue();
    ASSERT_TRUE(driver.Stopped()) << "the driver did not stop after its backup";
    ASSERT_EQ(::pwrite(held, game.data(), game.size(), 0), static_cast<ssize_t>(game.size()));
    ASSERT_EQ(::fsync(held), 0);
    driver.Continue();
    const TDriverRun run = driver.Finish();
    ::close(held);
    EXPECT_TRUE(run.Failed()) << "status " << run.Status << ": " << run.Output;
    EXPECT_EQ(run.Output, kChanged);
    EXPECT_EQ(ReadBytes(mounted->Behind("DATA1.ztv")), game) << "the game's save is not whole";
    EXPECT_EQ(ReadBytes(mounted->Path("DATA1.BAK")), original);
}

INSTANTIATE_TEST_SUITE_P(
    Mounted, FileSystems,
    testing::Values(TFileSystem {"tmpfs", "mount -t tmpfs -o size=16m pelnax AT", false},
                    TFileSystem {"ext4", "mkfs.ext4 -q -F IMAGE 16M && mount -o loop IMAGE AT", false},
                    TFileSystem {"xfs", "truncate -s 320M IMAGE && mkfs.xfs -q IMAGE && mount -o loop IMAGE AT", false},
                    TFileSystem {"btrfs", "truncate -s 128M IMAGE && mkfs.btrfs -q IMAGE && mount -o loop IMAGE AT", false},
                    TFileSystem {"bindfs", "bindfs BEHIND AT", true},
                    TFileSystem {"exfat_fuse", "truncate -s 64M IMAGE && mkfs.exfat IMAGE && mount.exfat-fuse \"$(losetup -f --show IMAGE)\" AT", false}),
    [](const auto &info) { return std::string(info.param.Label); });

} // namespace
