// The write command and the placement store on a disk that fills up under
// them: the save keeps its old content or is patched, the backup is the old
// one or a whole copy, the store keeps what it held, and each failure is
// reported with the platform's text.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "commands/writecommand.h"
#include "fixtures.h"
#include "platform/core/store/registry.h"

namespace {

struct TFullDisk {
    const char *Name;
    std::size_t Room; // bytes of file data that still fit
    bool NewFiles;    // whether a new file may still be made
    bool NeedsMount;  // a file-size limit cannot stand in for this one
    TWriteOutcome Outcome;
    std::string Text; // what the window shows
};

void PrintTo(const TFullDisk &c, std::ostream *out)
{
    *out << c.Name;
}

class DiskFull : public testing::TestWithParam<TFullDisk> {};

constexpr std::size_t kSaveSize = 1 << 20;

// The write command as the write button runs it, on a save loaded before the
// disk filled up. The backup needs room for a whole copy; the patch, in place,
// needs none.
TEST_P(DiskFull, TheWriteFailsBeforeTheSaveChangesOrPatchesItInPlace)
{
    const TFullDisk &c = GetParam();
    TSmallFileSystem fs;
    if (c.NeedsMount && !fs.IsMounted())
        GTEST_SKIP() << "needs a tmpfs of its own, which needs root";
    const std::string save = fs.Path("DATA1.ztv"), backUp = fs.Path("DATA1.BAK");
    const TBytes old = Pattern(kSaveSize, 1), previousBackUp = Pattern(100, 2);
    WriteBytes(save, old);
    WriteBytes(backUp, previousBackUp);

    TZukFileDump dump;
    dump.FileName = save;
    ASSERT_TRUE(dump.LoadFile());
    TWriteResult result{};
    fs.WithRoomFor(c.Room, c.NewFiles, [&] {
        TZukBackUpFile backUpFile;
        result = RunWriteCommand(save, kCgModeWrites, dump, backUpFile);
    });
    EXPECT_EQ(result.Outcome, c.Outcome) << result.ErrMsg;
    EXPECT_EQ(ShownText(result), c.Text);
    const bool written = c.Outcome == TWriteOutcome::Written;
    EXPECT_EQ(ReadBytes(save), written ? Patched(old) : old);
    EXPECT_EQ(ReadBytes(backUp), written ? old : previousBackUp);
    EXPECT_EQ(fs.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskFull,
                         testing::Values(TFullDisk{"NoRoomLeft", 64 << 10, true, false, TWriteOutcome::BackUpFailed,
                                                   "バックアップ処理でエラーが発生しました。"},
                                         TFullDisk{"RoomForTheBackUpOnly", kSaveSize + (64 << 10), true, true,
                                                   TWriteOutcome::Written, "データを書き換えました。"},
                                         TFullDisk{"NoNewFileLeft", 16 << 20, false, true,
                                                   TWriteOutcome::BackUpFailed,
                                                   "バックアップ処理でエラーが発生しました。"}),
                         [](const auto &info) { return std::string(info.param.Name); });

#ifdef STORE_DRIVER // the window's store is built with the windows
// A store there already, of other values than the window's.
void StorePlacement(std::int32_t value)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey("SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1", true);
    for (const char *name : {"Top", "Left", "Width", "Height"})
        reg.WriteInteger(name, value);
    reg.CloseKey();
}

// The main window's placement stored as it is when the window closes
// (SavePlacement), by store_driver: its exit status, and the box it would show.
std::pair<int, std::string> StoreAsTheWindowDoes()
{
    int out[2];
    if (::pipe(out) != 0)
        return {-1, "no pipe"};
    const pid_t driver = ::fork();
    if (driver == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(STORE_DRIVER, STORE_DRIVER, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    int status = 0;
    // It stops itself just before the store, for a tracer; none here.
    if (::waitpid(driver, &status, WUNTRACED) == driver && WIFSTOPPED(status))
        ::kill(driver, SIGCONT);
    std::string shown;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    ::waitpid(driver, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown};
}

// No room for the data, or (on a mount of its own) no room for a new file.
class StoreOnAFullDisk : public testing::TestWithParam<bool> {};

TEST_P(StoreOnAFullDisk, FailsWithTheValueNameAndKeepsWhatItHeld)
{
    const bool newFiles = GetParam();
    TSmallFileSystem fs;
    if (!newFiles && !fs.IsMounted())
        GTEST_SKIP() << "running out of files needs a tmpfs mount, which needs root";
    TScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", fs.Root());
    StorePlacement(100);
    const std::string store = fs.Path("pelnax/HKEY_LOCAL_MACHINE.reg");
    const TBytes before = ReadBytes(store);
    std::pair<int, std::string> stored;
    fs.WithRoomFor(0, newFiles, [&] { stored = StoreAsTheWindowDoes(); });
    EXPECT_EQ(stored, std::make_pair(1, std::string("'Top' の設定に失敗しました")));
    EXPECT_EQ(ReadBytes(store), before);
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(fs.Path("pelnax")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

INSTANTIATE_TEST_SUITE_P(Room, StoreOnAFullDisk, testing::Values(true, false), [](const auto &info) {
    return std::string(info.param ? "NoRoomForData" : "NoRoomForANewFile");
});
#endif

// A store with another link is rewritten in place (fileutil_driver's text).
// Growing there, it takes its room before it changes a byte: a full disk
// leaves every value as it was, those of fewer digits too, as the registry's
// import writes them. Where no room can be reserved, line ends take it.
struct TRoomTaken {
    const char *Name;
    const char *Strace;
};

void PrintTo(const TRoomTaken &c, std::ostream *out)
{
    *out << c.Name;
}

class StoreGrownInPlace : public testing::TestWithParam<TRoomTaken> {};

TEST_P(StoreGrownInPlace, FailsOnAFullDiskBeforeAnyValueChanges)
{
    TSmallFileSystem fs;
    if (!fs.IsMounted())
        GTEST_SKIP() << "a disk that fills up within a file needs a tmpfs of its own, which needs root";
    ASSERT_EQ(::mkdir(fs.Path("pelnax").c_str(), 0700), 0);
    const std::string store = fs.Path("pelnax/HKEY_LOCAL_MACHINE.reg");
    const auto about = [](const char *top, const char *left, const char *width, const char *height) {
        return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman]\n\"Top\"=dword:" + std::string(top)
            + "\n\"Left\"=dword:" + left + "\n\"Width\"=dword:" + width + "\n\"Height\"=dword:" + height + "\n\n";
    };
    const std::string unit1 = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n\"Top\"=dword:00000064\n"
                              "\"Left\"=dword:000000c8\n\"Width\"=dword:0000012c\n\"Height\"=dword:00000190\n\n";
    const std::string shortAbout = about("1", "960", "1f4", "190");
    // Ten bytes short of a block: the about box's values in full need another.
    struct statfs room {};
    ASSERT_EQ(::statfs(fs.Root().c_str(), &room), 0);
    const std::string head = "REGEDIT4\n\n; ";
    const std::string filler(static_cast<std::size_t>(room.f_bsize) - head.size() - 2 - shortAbout.size()
                                 - unit1.size() - 10,
                             'x');
    const std::string old = head + filler + "\n\n" + shortAbout + unit1;
    const std::string grown = head + filler + "\n\n" + about("0000012c", "00000960", "000001f4", "00000190") + unit1;
    WriteBytes(store, TBytes(old.begin(), old.end()));
    ASSERT_EQ(::link(store.c_str(), fs.Path("placements.reg").c_str()), 0);
    TTempDir scratch;
    WriteBytes(scratch.Path("grown"), TBytes(grown.begin(), grown.end()));

    const std::string command = std::string(kUntracedLeakCheck) + "strace -qq -o /dev/null " + GetParam().Strace
        + " " FILEUTIL_DRIVER " text " + store + " <" + scratch.Path("grown") + " 2>" + scratch.Path("errors");
    int status = 0;
    fs.WithRoomFor(0, true, [&] { status = std::system(command.c_str()); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the write did not fail: " << command;
    const TBytes errors = ReadBytes(scratch.Path("errors"));
    EXPECT_EQ(std::string(errors.begin(), errors.end()), "ｽﾄﾘｰﾑへの書き込みｴﾗｰ\n");
    EXPECT_EQ(ReadBytes(store), TBytes(old.begin(), old.end()));

    TScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", fs.Root());
    const struct {
        const char *Key, *Name;
        std::int32_t Value;
    } kept[] = {{"Aboutman", "Top", 1},      {"Aboutman", "Left", 2400}, {"Aboutman", "Width", 500},
                {"Aboutman", "Height", 400}, {"UNIT1", "Top", 100},      {"UNIT1", "Left", 200},
                {"UNIT1", "Width", 300},     {"UNIT1", "Height", 400}};
    for (const auto &value : kept) {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(std::string("SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\") + value.Key, false));
        EXPECT_EQ(reg.ReadInteger(value.Name), value.Value) << value.Key << " " << value.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(Room, StoreGrownInPlace,
                         testing::Values(TRoomTaken{"Reserved", "-e trace=fallocate"},
                                         TRoomTaken{"NotReservable",
                                                    "-e trace=fallocate -e inject=fallocate:error=EINVAL"}),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
