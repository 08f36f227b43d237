// The file systems players keep saves on, each mounted for the test, with the
// command run as root and as the player who owns the folder: a save with an
// older backup beside it is patched; and a game that holds its save open
// (through the path behind the mount where there is one) and saves while the
// command runs is never written over, even where the file system's lease
// cannot see the game (FUSE, a share) or its times move only by whole seconds
// (exFAT). Needs root and /dev/fuse; a file system this machine cannot mount
// is skipped, saying which.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "stoppingdriver_posix.h"

namespace {

const std::string kChanged = "データが他のプログラムによって変更されたため、書き換えませんでした。";

struct TFileSystem {
    const char *Label;
    // A shell command that makes IMAGE (when the file system needs one) and
    // mounts it, or the folder BEHIND, on AT, so that OWNER may write there;
    // DIR is the test's folder, PORT a free port. Fails when this machine cannot.
    const char *Mount;
    bool BehindIsTheMount; // the game writes through the path behind the mount
    const char *Inside = ""; // where in the mount the files are
    const char *Stop = "";   // what else ends with the mount
};

struct TCase {
    TFileSystem Fs;
    bool AsPlayer; // the command runs as nobody, who owns the folder
};

void PrintTo(const TCase &row, std::ostream *out)
{
    *out << row.Fs.Label << (row.AsPlayer ? " as a player" : " as root");
}

int FreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

std::string Substituted(std::string command, const std::vector<std::pair<std::string, std::string>> &words)
{
    for (const auto &[word, value] : words)
        for (auto found = command.find(word); found != std::string::npos; found = command.find(word, found + value.size()))
            command.replace(found, word.size(), value);
    return command;
}

class TMounted {
public:
    TMounted(const TCase &row, const TTempDir &dir)
        : FAt(dir.Path("mnt")), FBehind(row.Fs.BehindIsTheMount ? dir.Path("behind") : FAt), FImage(dir.Path("fs.img"))
    {
        const std::string owner = std::to_string(row.AsPlayer ? kNobody : 0);
        FWords = {{"IMAGE", FImage}, {"BEHIND", dir.Path("behind")}, {"AT", FAt}, {"DIR", dir.Root()},
                  {"PORT", std::to_string(FreePort())}, {"OWNER", owner}, {"SMBSHARE", PELNAX_SMBSHARE}};
        FStop = row.Fs.Stop;
        ::chmod(dir.Root().c_str(), 0755);
        ::mkdir(FAt.c_str(), 0755);
        ::mkdir(dir.Path("behind").c_str(), 0755);
        FMounted = Run(row.Fs.Mount);
        FInside = FAt + (*row.Fs.Inside ? "/" + Substituted(row.Fs.Inside, FWords) : "");
        // Where the file system keeps owners, the player's folder is theirs.
        if (FMounted && row.AsPlayer)
            Run("chown OWNER:OWNER '" + FInside + "'");
    }
    ~TMounted()
    {
        if (FMounted && ::umount2(FAt.c_str(), 0) != 0)
            ::umount2(FAt.c_str(), MNT_DETACH);
        Run(FStop);
        // A FUSE driver of a block device has its image on a loop device of its own.
        Run("losetup -j IMAGE -O NAME -n | xargs -r losetup -d");
    }
    TMounted(const TMounted &) = delete;
    TMounted &operator=(const TMounted &) = delete;
    bool Mounted() const { return FMounted; }
    std::string Path(const std::string &name) const { return FInside + "/" + name; }
    std::string Behind(const std::string &name) const { return FBehind + "/" + name; }

private:
    bool Run(const std::string &command) const
    {
        if (command.empty())
            return true;
        return std::system((Substituted(command, FWords) + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::string FAt, FBehind, FImage, FInside, FStop;
    std::vector<std::pair<std::string, std::string>> FWords;
    bool FMounted = false;
};

class FileSystems : public testing::TestWithParam<TCase> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a file system needs root";
        mounted = std::make_unique<TMounted>(GetParam(), dir);
        if (!mounted->Mounted())
            GTEST_SKIP() << "this machine cannot mount " << GetParam().Fs.Label;
    }
    // A file of the test's, the player's where the command runs as the player.
    void Put(const std::string &path, const TBytes &content) const
    {
        WriteBytes(path, content);
        if (GetParam().AsPlayer)
            [[maybe_unused]] const int owned = ::chown(path.c_str(), kNobody, kNobody);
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
    {"overlay", "mkdir DIR/lower DIR/work && mount -t overlay pelnax -o lowerdir=DIR/lower,upperdir=BEHIND,workdir=DIR/work AT",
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
