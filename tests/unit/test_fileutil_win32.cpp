// What the replacing save and the backup copy keep, on the Win32 services.

#include <gtest/gtest.h>
#include <utility>

#include "commands/writecommand.h"
#include "components/zukbkup.h"
#include "components/zukfileio.h"
#include "fixtures.h"
#include "platform/core/files/replacement.h"
#include "platform/core/files/copy.h"
#include "platform/core/files/fileservices_win32.h"
#include "write_steps.h"

namespace {

TBytes Text(const std::string &text)
{
    return {text.begin(), text.end()};
}

std::string CannotCreate(const std::string &path)
{
    return "ﾌｧｲﾙ " + path + " を作成できません";
}

DWORD AttributesOf(const std::string &path)
{
    return ::GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
}

TEST(ReplaceFileContent, KeepsAttributesAndLeavesNoTemporaryFile)
{
    TTempDir dir;
    const std::string path = dir.Path("save.ztv");
    WriteBytes(path, Pattern(10));
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const TBytes next = Pattern(20, 2);
    ReplaceFileContent(path, next.data(), next.size());
    EXPECT_EQ(ReadBytes(path), next);
    EXPECT_EQ(AttributesOf(path), DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"save.ztv"});
}

TEST(ReplaceFileContent, AFileWithOtherHardLinksIsRewrittenInPlace)
{
    TTempDir dir;
    WriteBytes(dir.Path("save.ztv"), Pattern(100));
    ASSERT_TRUE(::CreateHardLinkA(dir.Path("other.ztv").c_str(), dir.Path("save.ztv").c_str(), nullptr));
    const TBytes next = Pattern(30, 4);
    ReplaceFileContent(dir.Path("save.ztv"), next.data(), next.size());
    EXPECT_EQ(ReadBytes(dir.Path("other.ztv")), next); // still one file, shorter now
}

TEST(ReplaceFileContent, AFileAnotherProgramHoldsKeepsItsContent)
{
    TTempDir dir;
    const std::string path = dir.Path("save.ztv");
    const TBytes old = Pattern(64, 5);
    WriteBytes(path, old);
    const TBytes next = Pattern(32, 6);
    {
        THeldOpen game(path);
        EXPECT_THROW(ReplaceFileContent(path, next.data(), next.size()), EFCreateError);
    }
    {
        THeldOpen game(path, true); // may be written, not replaced: the same as any hold
        EXPECT_THROW(ReplaceFileContent(path, next.data(), next.size()), EFCreateError);
    }
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"save.ztv"});
}

TEST(CopyFileReplacing, OverwritesWithACompleteCopyAndTheSourceAttributes)
{
    TTempDir dir;
    const TBytes content = Pattern(3 << 20, 5);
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

TEST(CopyFileReplacing, AHeldBackupIsLeftWholeAReadOnlyOneIsReplaced)
{
    TTempDir dir;
    const TBytes content = Pattern(256 * 1024, 8);
    WriteBytes(dir.Path("save.ztv"), content);
    const TBytes previous = Pattern(1000, 9);
    WriteBytes(dir.Path("save.BAK"), previous);
    {
        THeldOpen reader(dir.Path("save.BAK"));
        EXPECT_FALSE(CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK")));
    }
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), previous);
    ASSERT_TRUE(::SetFileAttributesA(dir.Path("save.BAK").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK"))) << "our own copy, read-only or not";
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), content);
    EXPECT_EQ(AttributesOf(dir.Path("save.BAK")), 0u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"save.BAK", "save.ztv"}));
}

// A read-only copy would refuse every later backup, once the save itself is
// writable again.
TEST(CopyFileReplacing, ACopyOfAReadOnlyFileIsWritable)
{
    TTempDir dir;
    const TBytes content = Pattern(100, 10);
    WriteBytes(dir.Path("save.ztv"), content);
    {
        TWriteProtect protect(dir.Path("save.ztv"));
        ASSERT_TRUE(CopyFileReplacing(dir.Path("save.ztv"), dir.Path("save.BAK")));
    }
    EXPECT_EQ(ReadBytes(dir.Path("save.BAK")), content);
    EXPECT_EQ(AttributesOf(dir.Path("save.BAK")), 0u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"save.BAK", "save.ztv"}));
}

TEST(WriteSteps, AReadOnlySaveIsRefusedAndOnceWritableWrittenAndBackedUp)
{
    TTempDir dir;
    TZukBackUpFile backUp;
    const std::string save = dir.Path("DATA1.ztv"), bak = dir.Path("DATA1.BAK");
    const TBytes original = Text("GAMESAVE1 and more");
    WriteBytes(save, original);
    WriteBytes(bak, Text("an older backup"));
    ASSERT_TRUE(::SetFileAttributesA(bak.c_str(), FILE_ATTRIBUTE_READONLY)); // as copied from a CD
    {
        TWriteProtect protect(save);
        EXPECT_EQ(WriteAsThePlayer(save, backUp), CannotCreate(save));
        EXPECT_EQ(ReadBytes(save), original);
    }
    EXPECT_EQ(WriteAsThePlayer(save, backUp), "データを書き換えました。");
    TBytes patched = original;
    std::copy_n(Text("\xFF\xFF\xFF\xFD").begin(), 4, patched.begin());
    EXPECT_EQ(ReadBytes(save), patched);
    EXPECT_EQ(ReadBytes(bak), original);
    EXPECT_EQ(AttributesOf(bak), 0u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

// The backup the write command makes from the bytes it read.
TEST(WriteSteps, TheBackUpOfAHiddenReadOnlySaveIsHiddenButNeverReadOnly)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv"), bak = dir.Path("DATA1.BAK");
    const TBytes original = Text("GAMESAVE1 hidden");
    WriteBytes(save, original);
    WriteBytes(bak, Text("an older backup"));
    ASSERT_TRUE(::SetFileAttributesA(save.c_str(), FILE_ATTRIBUTE_HIDDEN));
    TZukFileDump dump;
    dump.FileName = save;
    ASSERT_TRUE(dump.LoadFile());
    TZukBackUpFile backUp;
    {
        ASSERT_TRUE(::SetFileAttributesA(save.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(RunWriteCommand(save, kCgModeWrites, dump, backUp).Outcome, TWriteOutcome::SaveFailed);
        ASSERT_TRUE(::SetFileAttributesA(save.c_str(), FILE_ATTRIBUTE_HIDDEN));
    }
    ASSERT_TRUE(::SetFileAttributesA(bak.c_str(), FILE_ATTRIBUTE_READONLY)); // as copied from a CD
    EXPECT_EQ(RunWriteCommand(save, kCgModeWrites, dump, backUp).Outcome, TWriteOutcome::Written);
    EXPECT_EQ(ReadBytes(bak), original);
    EXPECT_EQ(AttributesOf(bak), DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(AttributesOf(save), DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

struct TShareCase {
    const char *Label;
    DWORD Share; // the game's, holding the save for reading and writing
    bool Reloads;
};

void PrintTo(const TShareCase &c, std::ostream *out)
{
    *out << c.Label;
}

class GameHoldsTheSave : public testing::TestWithParam<TShareCase> {};

// ReplaceFileW would swap the file out from under the game, whatever it
// shares: its next save would go into a file with no name.
TEST_P(GameHoldsTheSave, TheSaveIsRefusedAndTheGamesNextSaveLands)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    WriteBytes(save, Text("GAMESAVE2"));
    TGameHoldingSave game(save, GetParam().Share);
    ASSERT_TRUE(game.Holds());
    TZukFileDump buffer;
    buffer.FileName = save;
    EXPECT_EQ(buffer.LoadFile(), GetParam().Reloads);
    if (!GetParam().Reloads) {
        EXPECT_EQ(buffer.ErrMsg, "ﾌｧｲﾙ " + save + " は開けません");
    }
    buffer.WriteByte(0xFF, 0);
    EXPECT_FALSE(buffer.SaveFile());
    EXPECT_EQ(buffer.ErrMsg, CannotCreate(save));
    ASSERT_TRUE(game.SaveAgain("GAMESAVE3"));
    EXPECT_EQ(ReadBytes(save), Text("GAMESAVE3"));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"DATA1.ztv"});
}

INSTANTIATE_TEST_SUITE_P(ShareModes, GameHoldsTheSave,
                         testing::Values(TShareCase{"Read", FILE_SHARE_READ, true},
                                         TShareCase{"ReadWrite", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
                                         TShareCase{"ReadWriteDelete",
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
                                         TShareCase{"None", 0, false}),
                         [](const auto &info) { return std::string(info.param.Label); });

struct TSwapFailure {
    const char *Label;
    DWORD Error;
    bool OldFileGone; // what the system has done before it fails so
    bool FallsBack;
};

void PrintTo(const TSwapFailure &f, std::ostream *out)
{
    *out << f.Label;
}

// ReplaceFileW failing as file systems other than Wine's make it fail.
class SwapFails : public testing::TestWithParam<TSwapFailure> {
protected:
    SwapFails() : FSystem(std::exchange(SwapInFile, Fail)) { gFailure = GetParam(); }
    ~SwapFails() override { SwapInFile = FSystem; }

private:
    static BOOL Fail(const wchar_t *replaced, const wchar_t *)
    {
        if (gFailure.OldFileGone)
            ::DeleteFileW(replaced);
        ::SetLastError(gFailure.Error);
        return FALSE;
    }
    static inline TSwapFailure gFailure;
    TFileSwapper FSystem;
};

TEST_P(SwapFails, TheSaveIsRenamedOverWithItsAttributesOrKeptWhole)
{
    TTempDir dir;
    const std::string path = dir.Path("save.ztv");
    const TBytes old = Pattern(64, 11), next = Pattern(32, 12);
    WriteBytes(path, old);
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    if (GetParam().FallsBack) {
        ReplaceFileContent(path, next.data(), next.size());
        EXPECT_EQ(ReadBytes(path), next);
        EXPECT_EQ(AttributesOf(path), DWORD(FILE_ATTRIBUTE_HIDDEN));
    } else {
        EXPECT_THROW(ReplaceFileContent(path, next.data(), next.size()), EWriteError);
        EXPECT_EQ(ReadBytes(path), old);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"save.ztv"});
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SwapFails,
    testing::Values(TSwapFailure{"NotSupported", ERROR_NOT_SUPPORTED, false, true},
                    TSwapFailure{"InvalidParameter", ERROR_INVALID_PARAMETER, false, true},
                    TSwapFailure{"UnableToRemoveReplaced", ERROR_UNABLE_TO_REMOVE_REPLACED, false, true},
                    TSwapFailure{"UnableToMoveReplacement", ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, true},
                    TSwapFailure{"AccessDenied", ERROR_ACCESS_DENIED, false, false}),
    [](const auto &info) { return std::string(info.param.Label); });


// The game saves between the write's reload and its commit. Its save was
// written long before (as a player's is), so that a new write shows in the
// write time; the write keeps nothing of its stale copy and says so.
// InPlaceInOneTick: of the same size, its write time put back, as FAT's
// two seconds or one step of the clock would leave it.
// RemovedAndRenamedIn: a new file, the old one removed, the new one renamed
// in. OnlyRead: the game reads its save and changes nothing; the patch goes on.
enum class TGameSave { InPlace, InPlaceInOneTick, Shorter, RenamedOver, RemovedAndRenamedIn, OnlyRead };

struct TMeanwhile {
    const char *Label;
    TWriteStep When;
    TGameSave How;
};

void PrintTo(const TMeanwhile &row, std::ostream *out)
{
    *out << row.Label;
}

class TheGameSavesMeanwhile : public testing::TestWithParam<TMeanwhile> {};

void WrittenAt(const std::string &path, const FILETIME &time)
{
    HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &time));
    ::CloseHandle(file);
}

void Save(const std::string &path, const TBytes &content, DWORD disposition)
{
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, disposition, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    EXPECT_TRUE(::SetEndOfFile(file));
    ::CloseHandle(file);
}

TEST_P(TheGameSavesMeanwhile, AndItsSaveIsKeptWhole)
{
    const auto &[label, when, how] = GetParam();
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    const TBytes original = Text("GAMESAVE1 the player's progress"),
                 next = how == TGameSave::Shorter ? Text("GAMESAVE2") : Text("GAMESAVE2 the player's progress");
    WriteBytes(save, original);
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const std::uint64_t then = (std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) - 36000000000ull;
    const FILETIME anHourAgo{static_cast<DWORD>(then), static_cast<DWORD>(then >> 32)};
    WrittenAt(save, anHourAgo);
    TZukFileDump dump;
    dump.FileName = save;
    ASSERT_TRUE(dump.LoadFile());
    TZukBackUpFile backUp;
    const TWriteResult result = RunWriteCommand(save, kCgModeWrites, dump, backUp, [&](TWriteStep step) {
        if (step != when)
            return;
        if (how == TGameSave::OnlyRead) {
            EXPECT_EQ(ReadBytes(save), original);
        } else if (how == TGameSave::RenamedOver) {
            Save(dir.Path("DATA1.new"), next, CREATE_ALWAYS);
            EXPECT_TRUE(::MoveFileExA(dir.Path("DATA1.new").c_str(), save.c_str(), MOVEFILE_REPLACE_EXISTING));
        } else if (how == TGameSave::RemovedAndRenamedIn) {
            Save(dir.Path("DATA1.new"), next, CREATE_ALWAYS);
            EXPECT_TRUE(::DeleteFileA(save.c_str()));
            EXPECT_TRUE(::MoveFileA(dir.Path("DATA1.new").c_str(), save.c_str()));
        } else {
            Save(save, next, OPEN_EXISTING);
        }
        if (how == TGameSave::InPlaceInOneTick)
            WrittenAt(save, anHourAgo);
    });
    if (how == TGameSave::OnlyRead) {
        EXPECT_EQ(result.Outcome, TWriteOutcome::Written) << result.ErrMsg;
        EXPECT_EQ(ReadBytes(save), Patched(original));
    } else {
        EXPECT_EQ(result.Outcome, TWriteOutcome::SaveChanged);
        EXPECT_EQ(result.ErrMsg, "データが他のプログラムによって変更されたため、書き換えませんでした。");
        EXPECT_EQ(ReadBytes(save), next);
    }
    // Changed before its backup, the save gets none: it would be of a save that no longer is.
    if (when == TWriteStep::Reloaded) {
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"DATA1.ztv"});
    } else {
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
        EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), original) << "the backup is the save as reloaded";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, TheGameSavesMeanwhile,
    testing::Values(TMeanwhile{"InPlaceAfterTheReload", TWriteStep::Reloaded, TGameSave::InPlace},
                    TMeanwhile{"InPlaceInOneTickAfterTheBackUp", TWriteStep::BackedUp, TGameSave::InPlaceInOneTick},
                    TMeanwhile{"ShorterAfterTheBackUp", TWriteStep::BackedUp, TGameSave::Shorter},
                    TMeanwhile{"RenamedOverAfterTheBackUp", TWriteStep::BackedUp, TGameSave::RenamedOver},
                    TMeanwhile{"TruncatedAfterTheReload", TWriteStep::Reloaded, TGameSave::Shorter},
                    TMeanwhile{"RemovedAndRenamedInAfterTheBackUp", TWriteStep::BackedUp,
                               TGameSave::RemovedAndRenamedIn},
                    TMeanwhile{"OnlyReadAfterTheBackUp", TWriteStep::BackedUp, TGameSave::OnlyRead}),
    [](const auto &info) { return std::string(info.param.Label); });

} // namespace
