// The file systems players keep saves on, each mounted for the test, with the
// command run as root and as the player who owns the folder: a save with an
// older backup beside it is patched; and a game that holds its save open
// (through the path behind the mount where there is one) and saves while the
// command runs is never written over, even where the file system's lease
// cannot see the game (FUSE, a share) or its times move only by whole seconds
// (exFAT). Needs root and /dev/fuse; a file system this machine cannot mount
// is skipped, saying which.

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixtures.h"
#include "mounted_posix.h"
#include "stoppingdriver_posix.h"

namespace {

const std::string kChanged = "データが他のプログラムによって変更されたため、書き換えませんでした。";

struct TCase {
    TFileSystem Fs;
    bool AsPlayer; // the command runs as nobody, who owns the folder
};

void PrintTo(const TCase &row, std::ostream *out)
{
    *out << row.Fs.Label << (row.AsPlayer ? " as a player" : " as root");
}

class FileSystems : public testing::TestWithParam<TCase> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a file system needs root";
        mounted = std::make_unique<TMounted>(GetParam().Fs, dir, GetParam().AsPlayer ? kNobody : 0);
        if (!mounted->Mounted())
            GTEST_SKIP() << "this machine cannot mount " << GetParam().Fs.Label;
    }
    // A file of the test's, the player's where the command runs as the player.
    void Put(const std::string &path, const TBytes &content) const
    {
        WriteBytes(path, content);
        if (GetParam().AsPlayer) {
            // Refused where the mount gives every file one owner (uid=, a share), and needless there.
            [[maybe_unused]] const int owned = ::chown(path.c_str(), kNobody, kNobody);
        }
    }

    TTempDir dir;
    std::unique_ptr<TMounted> mounted;
};

TEST_P(FileSystems, PatchTheSaveBesideAnOlderBackUpOrLeaveIt)
{
    const std::string save = mounted->Path("DATA1.ztv"), backUp = mounted->Path("DATA1.BAK");
    const TBytes original = Pattern(5000), older = Pattern(300, 7);
    Put(save, original);
    Put(backUp, older);
    TStoppingDriver driver({save}, GetParam().AsPlayer);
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
    Put(save, original);
    const int held = ::open(mounted->Behind("DATA1.ztv").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    TStoppingDriver driver({"--stop-at", "backedup", save}, GetParam().AsPlayer);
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

const TFileSystem kFileSystems[] = {
    {"tmpfs", "mount -t tmpfs -o size=16m,uid=OWNER,gid=OWNER pelnax AT", false},
    {"ext4", "mkfs.ext4 -q -F IMAGE 16M && mount -o loop IMAGE AT", false},
    {"xfs", "truncate -s 320M IMAGE && mkfs.xfs -q IMAGE && mount -o loop IMAGE AT", false},
    {"btrfs", "truncate -s 128M IMAGE && mkfs.btrfs -q IMAGE && mount -o loop IMAGE AT", false},
    // The upper folder is on the test's own file system, which must not be an overlay itself.
    {"overlay",
     "mkdir DIR/lower DIR/work && mount -t overlay pelnax -o lowerdir=DIR/lower,upperdir=BEHIND,workdir=DIR/work AT",
     false},
    {"bindfs", "bindfs BEHIND AT", true},
    {"exfat_fuse",
     "truncate -s 64M IMAGE && mkfs.exfat IMAGE && mount.exfat-fuse -o uid=OWNER,gid=OWNER \"$(losetup -f --show IMAGE)\" AT",
     false},
    {"ntfs_3g", "truncate -s 64M IMAGE && mkntfs -q -F -f IMAGE && ntfs-3g -o uid=OWNER,gid=OWNER IMAGE AT", false},
    // A Samba share on this machine, through FUSE, as a player's NAS is.
    {"smbnetfs", "SMBSHARE start DIR BEHIND AT PORT", true, "127.0.0.1:PORT/share", "SMBSHARE stop DIR"},
};

std::vector<TCase> EachAsRootAndAsAPlayer()
{
    std::vector<TCase> rows;
    for (const TFileSystem &fs : kFileSystems)
        for (const bool asPlayer : {false, true})
            rows.push_back({fs, asPlayer});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Mounted, FileSystems, testing::ValuesIn(EachAsRootAndAsAPlayer()), [](const auto &info) {
    return std::string(info.param.Fs.Label) + (info.param.AsPlayer ? "_AsAPlayer" : "_AsRoot");
});

} // namespace
