// The backup component on the Win32 services, with paths in code page 932, the
// ANSI code page of a Japanese Windows.

#include <gtest/gtest.h>
#include <windows.h>

#include "commands/writecommand.h"
#include "components/zukbkup.h"
#include "fixtures.h"

namespace {

// Shift-JIS bytes of ソ, ル, ベ, ク and 表; ソ and 表 end in 0x5C, the byte of "\".
const std::string kSo = "\x83\x5C", kRu = "\x83\x8B", kBe = "\x83\x78", kKu = "\x83\x4E", kHyo = "\x95\x5C";
// Eight bytes, 83 5C 83 8B 83 78 83 4E. A search for the last backslash byte by byte would stop
// inside the first character and cut the name there.
const std::string kSolbek = kSo + kRu + kBe + kKu;
const std::string kBackUpError = "バックアップ処理でエラーが発生しました。";

class JapaneseWindows : public testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so under another code page these
    // tests report the locale and not a string of misleading name errors.
    void SetUp() override { ASSERT_EQ(::GetACP(), 932u) << "needs a Japanese locale (scripts/wine.sh sets one)"; }
};

struct TNameCase {
    const char *Label;
    std::string Path, Backup;
};

void PrintTo(const TNameCase &row, std::ostream *out)
{
    *out << row.Label;
}

// Takes its parameter through WithParamInterface because TestWithParam would bring in
// testing::Test a second time, next to the one JapaneseWindows already has.
class JapaneseWindowsBackupName : public JapaneseWindows, public testing::WithParamInterface<TNameCase> {};

TEST_P(JapaneseWindowsBackupName, KeepsDoubleByteCharactersWhole)
{
    TZukBackUpFile backUp;
    EXPECT_EQ(backUp.MakeBackUpFileName(GetParam().Path), GetParam().Backup);
}

// For "C:\A." followed by 83 5C, a bytewise split would take the 5C for a separator and just
// append ".BAK"; read by characters, the extension is ソ and gets replaced. A wildcard gives an
// empty name. "DATA1.ztv. ." first loses its ending and then swaps ".ztv", whereas after "\\?\"
// the last dot starts an extension of its own and ".ztv" stays.
INSTANTIATE_TEST_SUITE_P(
    Names, JapaneseWindowsBackupName,
    testing::Values(
        TNameCase{"Latin", "C:\\GAME\\SAVE\\DATA1.ZTV", "C:\\GAME\\SAVE\\DATA1.BAK"},
        TNameCase{"Katakana", "C:\\GAME\\" + kSolbek + ".ZTV", "C:\\GAME\\" + kSolbek + ".BAK"},
        TNameCase{"NoExtensionEndingInTheByteOfABackslash", "C:\\" + kHyo, "C:\\" + kHyo + ".BAK"},
        TNameCase{"AFolderEndingInTheByteOfABackslash", "C:\\" + kSo + "\\DATA1.ZTV", "C:\\" + kSo + "\\DATA1.BAK"},
        TNameCase{"AnExtensionEndingInTheByteOfABackslash", "C:\\A." + kSo, "C:\\A.BAK"},
        TNameCase{"AWildcard", "C:\\" + kSo + "*.ZTV", ""},
        // Windows drops them from the name: the file is DATA1.ztv.
        TNameCase{"TrailingDotsAndBlanks", "C:\\GAME\\DATA1.ztv. .", "C:\\GAME\\DATA1.BAK"},
        TNameCase{"AnExtendedLengthNameKeepsThem", "\\\\?\\C:\\GAME\\DATA1.ztv. ", "\\\\?\\C:\\GAME\\DATA1.ztv.BAK"},
        TNameCase{"AFolderOfDotsStays", "C:\\GAME\\..", "C:\\GAME\\...BAK"}),
    [](const auto &info) { return std::string(info.param.Label); });

TEST_F(JapaneseWindows, BackUpRestoreAndDeleteWorkOnShiftJisNames)
{
    TTempDir dir;
    const std::string save = dir.Path(kSolbek + ".ztv");
    const TBytes content = Pattern(1000);
    WriteBytes(save, content);
    TZukBackUpFile backUp;
    backUp.OrgFileName = save;
    ASSERT_TRUE(backUp.BackUp());
    EXPECT_EQ(backUp.BackUpFileName, dir.Path(kSolbek + ".BAK"));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{kSolbek + ".BAK", kSolbek + ".ztv"}));
    EXPECT_EQ(ReadBytes(backUp.BackUpFileName), content);

    // Ten bytes over a thousand, so Restore has to bring back the length as well as the bytes. It
    // reads from the name BackUp left in BackUpFileName.
    WriteBytes(save, Pattern(10, 2));
    ASSERT_TRUE(backUp.Restore());
    EXPECT_EQ(ReadBytes(save), content);
    EXPECT_TRUE(backUp.DeleteBackUp());
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{kSolbek + ".ztv"});
    EXPECT_TRUE(backUp.DeleteBackUp()); // already gone: still no failure
}

// Names differ by case only for the eye: a save chosen as its own backup,
// in any case, would be patched with no backup at all.
struct TOwnBackUpCase {
    const char *Label;
    // Names inside the test's folder; an empty BackUpName has one derived, so "DATA1.bak" leads to
    // "DATA1.BAK", which is the same file to Windows.
    const char *Save, *BackUpName;
};

void PrintTo(const TOwnBackUpCase &row, std::ostream *out)
{
    *out << row.Label;
}

// Built on plain testing::Test, as these names are ASCII and do not depend on the code page.
class ASaveThatIsItsOwnBackup : public testing::TestWithParam<TOwnBackUpCase> {};

TEST_P(ASaveThatIsItsOwnBackup, IsRefused)
{
    const std::string save = GetParam().Save, backUpName = GetParam().BackUpName;
    TTempDir dir;
    const TBytes content = Pattern(100);
    WriteBytes(dir.Path(save), content);
    TZukBackUpFile backUp;
    backUp.OrgFileName = dir.Path(save);
    backUp.BackUpFileName = backUpName.empty() ? "" : dir.Path(backUpName);
    EXPECT_FALSE(backUp.BackUp());
    EXPECT_EQ(backUp.ErrMsg, kBackUpError);
    EXPECT_EQ(ReadBytes(dir.Path(save)), content);
    // The entry still has the case it was created with, so the refusal neither added a file nor
    // renamed the save.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{save});
}

INSTANTIATE_TEST_SUITE_P(Cases, ASaveThatIsItsOwnBackup,
                         testing::Values(TOwnBackUpCase{"TheBackUpInLowerCase", "DATA1.bak", ""},
                                         TOwnBackUpCase{"TheBackUp", "DATA1.BAK", ""},
                                         TOwnBackUpCase{"ItsOwnNameInAnotherCaseAsBackUp", "DATA1.ztv", "data1.ZTV"}),
                         [](const auto &info) { return std::string(info.param.Label); });

// Typed into the dialog, "DATA1.ztv. " is the file DATA1.ztv to Windows:
// its backup is DATA1.BAK, as the file's own name gives it.
TEST(ZukBackUpFile, ASaveNamedWithTrailingDotAndBlankIsBackedUpByTheNameWindowsUses)
{
    TTempDir dir;
    const TBytes content = Pattern(50, 5);
    WriteBytes(dir.Path("DATA1.ztv"), content);
    // Without dropping the ending, the last dot would start the extension ". " and the backup
    // would become DATA1.ztv.BAK.
    const std::string typed = dir.Root() + "\\DATA1.ztv. ";
    TZukFileDump dump;
    dump.FileName = typed;
    ASSERT_TRUE(dump.LoadFile()) << dump.ErrMsg;
    TZukBackUpFile backUp;
    // Load first, then the command: the same order as in a player's write. Both get the path as
    // typed, ending included.
    EXPECT_EQ(RunWriteCommand(typed, kCgModeWrites, dump, backUp).Outcome, TWriteOutcome::Written);
    EXPECT_EQ(backUp.BackUpFileName, dir.Root() + "\\DATA1.BAK");
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), content);
    TBytes patched = content;
    // The write changes just the first four bytes of the save, to FF FF FF FD. The backup checked
    // above must hold them as they were before.
    patched[0] = patched[1] = patched[2] = 0xFF;
    patched[3] = 0xFD;
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.ztv")), patched);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

TEST(ZukBackUpFile, CopiesOverFilesThatOthersHoldFailAndLeaveThemWhole)
{
    TTempDir dir;
    const TBytes save = Pattern(256 * 1024, 3), bak = Pattern(100, 4);
    WriteBytes(dir.Path("DATA1.ztv"), save);
    WriteBytes(dir.Path("DATA1.BAK"), bak);
    TZukBackUpFile backUp;
    backUp.OrgFileName = dir.Path("DATA1.ztv");
    {
        // Each holder lives only in its own block, so one file at a time is held and the
        // comparisons at the end run after both are gone.
        THeldOpen reader(dir.Path("DATA1.BAK"));
        EXPECT_FALSE(backUp.BackUp());
        EXPECT_EQ(backUp.ErrMsg, kBackUpError);
    }
    {
        THeldOpen game(dir.Path("DATA1.ztv"));
        // BackUp failed, yet the name it derived is still set. Restore therefore gets as far as
        // the copy and reports that error, not the one for a missing backup name.
        EXPECT_FALSE(backUp.Restore());
        EXPECT_EQ(backUp.ErrMsg, "復元処理でエラーが発生しました。");
    }
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), bak);
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.ztv")), save);
    // No third entry: neither failed copy leaves a partial file behind.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

} // namespace
