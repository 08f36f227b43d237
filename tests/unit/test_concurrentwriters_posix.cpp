// The game saving while the write command runs: between the reload and the
// patch another process writes the save in place, truncates it, renames a new
// save over it or removes it and renames a new one in. The command notices,
// writes nothing of its stale copy and says so; the game's save stays whole.
// Changed before the backup, the save gets none (one made from it would be a
// save that no longer is); after it, the backup is the save as reloaded. A
// program that only reads the save changes nothing: the patch goes on.
// save_driver stops itself at a named step of the command, where the game
// comes in; the command then goes on. Each row runs on ext4 and on tmpfs,
// mounted for it (so as root).

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "mounted_posix.h"
#include "stoppingdriver_posix.h"

namespace {

const std::string kChanged = "データが他のプログラムによって変更されたため、書き換えませんでした。";
const std::string kGameSave = "GAME-SAVE-0123456789abcdefghij"; // 30 bytes, of a 64-byte save

// save_driver loads `save` (as nobody when `unprivileged`) and, with a
// `stopAt` step, stops there; `game` runs then in a process of its own and
// writes a byte to the descriptor it is given once it has asked for the file
// (its open may wait for the command to give up a lease: the command goes on
// meanwhile). Without a step the command runs through.
TDriverRun RunCommand(const std::string &save, const char *stopAt, bool unprivileged,
                      const std::function<void(int told)> &game = {})
{
    TStoppingDriver driver(stopAt ? std::vector<std::string>{"--stop-at", stopAt, save}
                                  : std::vector<std::string>{save},
                           unprivileged);
    EXPECT_TRUE(driver.Stopped()) << "the driver did not load the save";
    driver.Continue();
    if (stopAt) {
        EXPECT_TRUE(driver.Stopped()) << "the driver did not stop at " << stopAt;
        int told[2];
        EXPECT_EQ(::pipe(told), 0);
        const pid_t player = ::fork();
        if (player == 0) {
            ::close(told[0]);
            game(told[1]);
            ::_exit(testing::Test::HasFailure() ? 1 : 0);
        }
        ::close(told[1]);
        char byte = 0;
        EXPECT_EQ(::read(told[0], &byte, 1), 1) << "the game never asked for its save";
        ::close(told[0]);
        driver.Continue();
        int status = 0;
        EXPECT_EQ(::waitpid(player, &status, 0), player);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the game could not save";
    }
    return driver.Finish();
}

void Tell(int told)
{
    ASSERT_EQ(::write(told, "!", 1), 1);
    ::close(told);
}

void WriteGameSave(int fd)
{
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, kGameSave.data(), kGameSave.size()), static_cast<ssize_t>(kGameSave.size()));
    EXPECT_EQ(::close(fd), 0);
}

// An open that a lease of the command's holds back is asked for without
// waiting first: that starts the break, the command may go on, and the game
// waits for it. An open that nothing holds back is the game's whole save
// before the command goes on.
void SaveInPlace(const std::string &save, int flags, int told)
{
    int fd = ::open(save.c_str(), flags | O_NONBLOCK);
    const bool held = fd < 0 && errno == EWOULDBLOCK;
    if (held) {
        Tell(told);
        fd = ::open(save.c_str(), flags);
    }
    WriteGameSave(fd);
    if (!held)
        Tell(told);
}

struct TGameWrite {
    const char *Label;
    const char *Step; // where the game comes in
    void (*Save)(const std::string &save, int told);
    bool Truncates;     // else only its bytes are over the old ones
    bool Writes = true; // else it only reads
};

// A rename opens nothing of the save: no lease hears of it.
void SaveByRename(const std::string &save, int told)
{
    const std::string next = save + ".new";
    WriteGameSave(::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    EXPECT_EQ(::rename(next.c_str(), save.c_str()), 0);
    Tell(told);
}

// The game's other way: a new file, the old one removed, the new one renamed in.
void SaveByRemoveAndRename(const std::string &save, int told)
{
    const std::string next = save + ".new";
    WriteGameSave(::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    EXPECT_EQ(::unlink(save.c_str()), 0);
    EXPECT_EQ(::rename(next.c_str(), save.c_str()), 0);
    Tell(told);
}

// Its open breaks the command's lease as a writer's would.
void OnlyRead(const std::string &save, int told)
{
    int fd = ::open(save.c_str(), O_RDONLY | O_NONBLOCK);
    const bool held = fd < 0 && errno == EWOULDBLOCK;
    if (held) {
        Tell(told);
        fd = ::open(save.c_str(), O_RDONLY);
    }
    char bytes[64];
    EXPECT_EQ(::read(fd, bytes, sizeof bytes), 64);
    EXPECT_EQ(::close(fd), 0);
    if (!held)
        Tell(told);
}

const TGameWrite kGameWrites[] = {
    {"InPlaceAfterTheBackUp", "backedup",
     [](const std::string &save, int told) { SaveInPlace(save, O_WRONLY, told); }, false},
    {"TruncatingAfterTheBackUp", "backedup",
     [](const std::string &save, int told) { SaveInPlace(save, O_WRONLY | O_TRUNC, told); }, true},
    {"TruncatingBeforeTheBackUp", "reloaded",
     [](const std::string &save, int told) { SaveInPlace(save, O_WRONLY | O_TRUNC, told); }, true},
    {"RenamedOverAfterTheBackUp", "backedup", SaveByRename, true},
    {"RenamedOverBeforeTheBackUp", "reloaded", SaveByRename, true},
    {"RemovedAndRenamedInAfterTheBackUp", "backedup", SaveByRemoveAndRename, true},
    {"InPlaceBeforeTheBackUp", "reloaded",
     [](const std::string &save, int told) { SaveInPlace(save, O_WRONLY, told); }, false},
    {"OnlyReadAfterTheBackUp", "backedup", OnlyRead, false, false},
};

// What the command can know of other writers: a write lease (no one else has
// the save open), a read lease (another program reads it all along), or no
// lease at all (a save of another owner), only the file's identity and times.
enum class THolding { Alone, ReadByAnother, OfAnotherOwner };

// The two local file systems whose leases and times differ most.
const TFileSystem kLocal[] = {
    {"ext4", "mkfs.ext4 -q -F IMAGE 16M && mount -o loop IMAGE AT", false},
    {"tmpfs", "mount -t tmpfs -o size=16m pelnax AT", false},
};

struct TConcurrentCase {
    TGameWrite Write;
    THolding Holding;
    const TFileSystem *On;
};

std::string NameOf(const TConcurrentCase &c)
{
    static const char *const holdings[] = {"Alone", "ReadByAnother", "OfAnotherOwner"};
    return std::string(c.Write.Label) + "_" + holdings[static_cast<int>(c.Holding)] + "_On_" + c.On->Label;
}

std::vector<std::string> EntriesOf(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "lost+found")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void PrintTo(const TConcurrentCase &c, std::ostream *out)
{
    *out << NameOf(c);
}

class ConcurrentWriters : public testing::TestWithParam<TConcurrentCase> {};

TEST_P(ConcurrentWriters, KeepTheGamesSaveWholeAndAreToldOf)
{
    const TConcurrentCase &c = GetParam();
    const bool unprivileged = c.Holding == THolding::OfAnotherOwner;
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    TTempDir dir;
    const TMounted mounted(*c.On, dir, unprivileged ? kNobody : 0);
    ASSERT_TRUE(mounted.Mounted()) << "cannot mount " << c.On->Label;
    const std::string save = mounted.Path("DATA1.ztv"), backUp = mounted.Path("DATA1.BAK");
    const TBytes original = Pattern(64);
    WriteBytes(save, original);
    if (unprivileged) {
        ASSERT_EQ(::chmod(save.c_str(), 0666), 0);
    }
    const int reader = c.Holding == THolding::ReadByAnother ? ::open(save.c_str(), O_RDONLY) : -1;

    const TDriverRun run = RunCommand(save, c.Write.Step, unprivileged, [&](int told) { c.Write.Save(save, told); });
    if (reader >= 0)
        ::close(reader);

    const bool backedUp = std::string(c.Write.Step) == "backedup";
    if (!c.Write.Writes) {
        EXPECT_TRUE(run.Succeeded()) << "status " << run.Status << ": " << run.Output;
        EXPECT_EQ(ReadBytes(save), Patched(original));
    } else {
        EXPECT_TRUE(run.Failed()) << "status " << run.Status;
        EXPECT_EQ(run.Output, kChanged);
        TBytes game(kGameSave.begin(), kGameSave.end());
        if (!c.Write.Truncates)
            game.insert(game.end(), original.begin() + static_cast<long>(game.size()), original.end());
        EXPECT_EQ(ReadBytes(save), game) << "the game's save is not whole";
    }
    if (backedUp) {
        EXPECT_EQ(ReadBytes(backUp), original) << "the backup is not the save as reloaded";
        EXPECT_EQ(EntriesOf(mounted.Path(".")), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
    } else {
        EXPECT_EQ(EntriesOf(mounted.Path(".")), std::vector<std::string>{"DATA1.ztv"})
            << "a backup of a save that no longer is";
    }
}

std::vector<TConcurrentCase> ConcurrentCases()
{
    std::vector<TConcurrentCase> cases;
    for (const TFileSystem &on : kLocal)
        for (const TGameWrite &write : kGameWrites)
            for (const THolding holding : {THolding::Alone, THolding::ReadByAnother, THolding::OfAnotherOwner})
                cases.push_back({write, holding, &on});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Games, ConcurrentWriters, testing::ValuesIn(ConcurrentCases()),
                         [](const auto &info) { return NameOf(info.param); });

// The game's open to write breaks the command's lease before the game has
// written a byte, which may come right after the command's last look: that
// break alone is a change. The open is asked for without waiting, while the
// command is stopped, so that the break is pending before the command goes on.
class AWriterOpeningTheSave : public testing::TestWithParam<TFileSystem> {};

TEST_P(AWriterOpeningTheSave, IsAChangeBeforeItsFirstByte)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    TTempDir dir;
    const TMounted mounted(GetParam(), dir);
    ASSERT_TRUE(mounted.Mounted()) << "cannot mount " << GetParam().Label;
    const std::string save = mounted.Path("DATA1.ztv");
    const TBytes original = Pattern(64);
    WriteBytes(save, original);
    TStoppingDriver driver({"--stop-at", "reloaded", save});
    ASSERT_TRUE(driver.Stopped()) << "the driver did not load the save";
    driver.Continue();
    ASSERT_TRUE(driver.Stopped()) << "the driver did not stop at reloaded";

    errno = 0;
    EXPECT_EQ(::open(save.c_str(), O_WRONLY | O_NONBLOCK), -1);
    ASSERT_EQ(errno, EWOULDBLOCK) << "the command holds no lease on its save";
    driver.Continue();
    const TDriverRun run = driver.Finish();
    EXPECT_TRUE(run.Failed()) << "status " << run.Status;
    EXPECT_EQ(run.Output, kChanged);
    EXPECT_EQ(ReadBytes(save), original);
    EXPECT_EQ(EntriesOf(mounted.Path(".")), std::vector<std::string>{"DATA1.ztv"})
        << "a backup of a save about to change";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, AWriterOpeningTheSave, testing::ValuesIn(kLocal),
                         [](const auto &info) { return std::string(info.param.Label); });

// A program that reads the save all along (the game between its saves) keeps
// no write out: the save is patched in place, and the reader sees it so.
TEST(AReaderAllAlong, StillHasTheSavePatched)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    const TBytes original = Pattern(64);
    WriteBytes(save, original);
    struct stat before {};
    ASSERT_EQ(::stat(save.c_str(), &before), 0);
    const int reader = ::open(save.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);

    const TDriverRun run = RunCommand(save, nullptr, false);
    EXPECT_TRUE(run.Succeeded()) << "status " << run.Status << ": " << run.Output;
    const TBytes patched = Patched(original);
    EXPECT_EQ(ReadBytes(save), patched);
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), original);
    TBytes seen(64);
    EXPECT_EQ(::pread(reader, seen.data(), seen.size(), 0), 64);
    EXPECT_EQ(seen, patched) << "the reader holds a file that is no longer the save";
    ::close(reader);
}

} // namespace
