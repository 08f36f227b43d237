/*
 * Runs TZukBackUpFile against real files in a temporary folder to pin down how a backup is named,
 * made, restored and deleted on POSIX. Paths go in through OrgFileName and BackUpFileName, and
 * each outcome is read from the returned bool, ErrMsg and the files left in the folder. Three
 * tables feed parameterised tests: derived names, saves that may be their own backup, and calls
 * that must fail. The fixture BackUpFile serves the flows that start from one existing save.
 * BackUp stores a derived name in BackUpFileName, and later calls on the same object use it.
 */
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <gtest/gtest.h>

#include "components/zukbkup.h"
#include "fixtures.h"
#include "platform/core/text/pathsplit.h"

namespace {

// A missing original, a copy cut short and a save that is its own backup all end in this one text,
// so the text alone does not tell them apart.
const std::string kBackUpError = "バックアップ処理でエラーが発生しました。";

// The backup's name derived from the save's path, in the system's code page
// (UTF-8 here), beside the save: the splitter's parts (test_pathsplit.cpp)
// with ".BAK" for the extension.
struct TBackUpName {
    std::string Label;
    std::string Path;
    std::string Backup;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// type. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const TBackUpName &c, std::ostream *out)
{
    *out << c.Label;
}

const std::string kLongDir = "/home/p/" + std::string(300, 'd') + "/";
// PATH_MAX - 1 letters and the ten bytes of "/DATA1.ztv" make PATH_MAX + 9 bytes, more than a
// system call accepts. Deriving the name must still work, as it handles text only.
const std::string kTooLong = std::string(PATH_MAX - 1, 'd') + "/DATA1.ztv";

std::vector<TBackUpName> BackUpNames()
{
    // A path with neither directory nor name gets the fixed name "~ZUKBKUP.BAK", but a directory
    // alone keeps its empty name and gives ".BAK" inside it. The dot rows differ in how they get
    // there: ".." is a whole name and gains ".BAK", while "..." loses its last dot as an empty
    // extension, and both end as "...BAK".
    return {
        {"DriveDirNameExt", "C:\\GAME\\SAVE\\DATA1.ZTV", "C:\\GAME\\SAVE\\DATA1.BAK"},
        {"NameOnly", "DATA1.ZTV", "DATA1.BAK"},
        {"DirectoryOnly", "C:\\GAME\\", "C:\\GAME\\.BAK"},
        {"ExtensionOnly", ".ZTV", "~ZUKBKUP.BAK"},
        {"Empty", "", "~ZUKBKUP.BAK"},
        // Ordinary characters of a POSIX name; Windows's backup names fail on them.
        {"WildcardInName", "C:\\GAME\\*.ZTV", "C:\\GAME\\*.BAK"},
        {"WildcardInExtension", "DATA1.ZT?", "DATA1.BAK"},
        {"WildcardOnlyInDirectory", "C:\\*\\DATA1.ZTV", "C:\\*\\DATA1.BAK"},
        {"LinuxPath", "/home/p/save/DATA1.ztv", "/home/p/save/DATA1.BAK"},
        {"LastDotStartsTheExtension", "a.b.ztv", "a.b.BAK"},
        {"DotsInTheDirectoryMeanNothing", "/x.y/z", "/x.y/z.BAK"},
        {"TrailingDotOfAName", "a.", "a.BAK"},
        {"ThreeDots", "...", "...BAK"},
        {"Dot", ".", "..BAK"},
        {"DotDot", "..", "...BAK"},
        {"DotDotAfterSeparator", "C:\\GAME\\..", "C:\\GAME\\...BAK"},
        {"DotAfterDrive", "C:.", "C:..BAK"},
        {"ColonNotAtByteTwo", "AB:DATA1.ZTV", "AB:DATA1.BAK"},
        {"SecondColonIsAName", "C:D:X.ZTV", "C:D:X.BAK"},
        {"ColonInALinuxName", "/home/p/C:X.ztv", "/home/p/C:X.BAK"},
        {"Utf8Japanese", "/home/p/セーブ/ソルベク.ztv", "/home/p/セーブ/ソルベク.BAK"},
        {"DirectoryLongerThan255", kLongDir + "DATA1.ztv", kLongDir + "DATA1.BAK"},
        // No part is cut: a cut name would be another save's backup.
        {"NameLongerThan255", std::string(300, 'n') + ".ztv", std::string(300, 'n') + ".BAK"},
        {"JapaneseNameLongerThan255", "a" + Repeat("ソ", 100), "a" + Repeat("ソ", 100) + ".BAK"},
        {"PathLongerThanPathMax", kTooLong, std::string(PATH_MAX - 1, 'd') + "/DATA1.BAK"},
    };
}

class BackUpName : public testing::TestWithParam<TBackUpName> {};

TEST_P(BackUpName, IsDerivedBesideTheSave)
{
    TZukBackUpFile backUp;
    EXPECT_EQ(backUp.MakeBackUpFileName(GetParam().Path), GetParam().Backup);
    // The object is new, so a text here could only come from this call: even the empty path and
    // the overlong ones are no error at this stage.
    EXPECT_EQ(backUp.ErrMsg, "");
}

// The labels become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BackUpName, testing::ValuesIn(BackUpNames()),
                         [](const auto &info) { return info.param.Label; });

// Each test gets a new folder with a 1000-byte save and an object pointed at it. BackUpFileName is
// left unset, so BackUp derives it unless the test sets one.
class BackUpFile : public testing::Test {
protected:
    void SetUp() override
    {
        WriteBytes(save, content);
        backUp.OrgFileName = save;
    }
    // Must stay declared before save and bak: members are initialised in this order, and both call
    // dir.Path.
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    const std::string bak = dir.Path("DATA1.BAK");
    const TBytes content = Pattern(1000);
    TZukBackUpFile backUp;
};

TEST_F(BackUpFile, CopiesToTheDerivedNameAndOverwritesAnEarlierBackup)
{
    backUp.OrgFileName = " \t" + save + "  "; // used trimmed
    ASSERT_TRUE(backUp.BackUp());
    EXPECT_EQ(backUp.BackUpFileName, bak);
    EXPECT_EQ(ReadBytes(bak), content);

    // Ten bytes after a thousand: a copy that overwrote without shortening would leave the tail of
    // the first backup behind.
    const TBytes next = Pattern(10, 2);
    WriteBytes(save, next);
    // The first call left the derived name here. Cleared, it is derived a second time instead of
    // being taken as a name that was set.
    backUp.BackUpFileName = "";
    ASSERT_TRUE(backUp.BackUp());
    EXPECT_EQ(ReadBytes(bak), next);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

// A name of blanks alone is no name: trimmed, it is empty, and one is derived.
TEST_F(BackUpFile, ABlankBackupNameIsDerivedAfresh)
{
    backUp.OrgFileName = save;
    backUp.BackUpFileName = " \t ";
    ASSERT_TRUE(backUp.BackUp()) << backUp.ErrMsg;
    EXPECT_EQ(backUp.BackUpFileName, bak);
    EXPECT_EQ(ReadBytes(bak), content);
}

TEST_F(BackUpFile, ASetBackupNameIsUsedTrimmedAndKept)
{
    const std::string set = "  " + dir.Path("other.sav") + "\n";
    backUp.BackUpFileName = set;
    ASSERT_TRUE(backUp.BackUp());
    // Trimming applies to the path used for the copy, not to the member, which keeps its blanks
    // and its newline. The list below shows that no DATA1.BAK is made besides.
    EXPECT_EQ(backUp.BackUpFileName, set);
    EXPECT_EQ(ReadBytes(dir.Path("other.sav")), content);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.ztv", "other.sav"}));
}

// On POSIX a blank at the end is part of a name: "DATA1.ztv " is a file of
// its own, and with trimming off it is the one backed up.
TEST_F(BackUpFile, WithTrimmingOffThePathsAreUsedAsSet)
{
    // Length and pattern differ from those of the save without the blank, so a copy of the wrong
    // one of the two shows.
    const TBytes blankEnded = Pattern(40, 7);
    WriteBytes(save + " ", blankEnded);
    backUp.TrimNames = false;
    backUp.OrgFileName = save + " ";
    ASSERT_TRUE(backUp.BackUp());
    // The blank belongs to the extension ".ztv ", which is replaced as a whole, so the derived
    // name ends in plain ".BAK".
    EXPECT_EQ(backUp.BackUpFileName, bak);
    EXPECT_EQ(ReadBytes(bak), blankEnded);
    backUp.BackUpFileName = bak + " ";
    ASSERT_TRUE(backUp.BackUp());
    EXPECT_EQ(ReadBytes(bak + " "), blankEnded);
    // The two backups differ by the final blank alone. Only "DATA1.BAK " may go, and the DATA1.BAK
    // of the first call has to stay.
    EXPECT_TRUE(backUp.DeleteBackUp());
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv", "DATA1.ztv "}));
}

TEST_F(BackUpFile, AMissingOriginalFailsAndKeepsTheDerivedName)
{
    backUp.OrgFileName = dir.Path("missing.ztv");
    EXPECT_FALSE(backUp.BackUp());
    EXPECT_EQ(backUp.ErrMsg, kBackUpError);
    // The name is derived before the copy is tried and stays set after the failure. Whoever then
    // changes OrgFileName must clear it to have a new one derived.
    EXPECT_EQ(backUp.BackUpFileName, dir.Path("missing.BAK"));
}

TEST_F(BackUpFile, ACopyThatFailsPartWayLeavesThePreviousBackupWhole)
{
    const TBytes previous = Pattern(100, 3);
    WriteBytes(bak, previous);
    // 256 KiB against a limit of 64 KiB stops the copy a quarter of the way. Writing straight over
    // the old backup would already have destroyed it by then.
    WriteBytes(save, Pattern(256 * 1024, 4));
    // Starts as true so that the check below also fails if the callable is never run.
    bool copied = true;
    WithFileSizeLimit(64 * 1024, [&] { copied = backUp.BackUp(); });
    EXPECT_FALSE(copied);
    EXPECT_EQ(backUp.ErrMsg, kBackUpError);
    EXPECT_EQ(ReadBytes(bak), previous);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

// A save that is its own backup would be patched with no backup at all.
struct TOwnBackUp {
    const char *Label;
    // Both are names inside the test's folder. An empty BackUpName leaves the name to be derived
    // from Save.
    std::string Save, BackUpName; // the name chosen, and the backup name set
    // Runs once the save exists, as a link needs its target's name in place; null where a row
    // needs no link. Being a plain function pointer, it can be compared with HardLinked below.
    void (*Setup)(const TTempDir &dir);
    bool BackedUp;
};

void PrintTo(const TOwnBackUp &c, std::ostream *out)
{
    *out << c.Label;
}

class OwnBackUps : public testing::TestWithParam<TOwnBackUp> {};

// Gives the save a second name, the very one BackUp derives. The paths differ while the file is
// the same, so comparing path texts would not notice it.
void HardLinked(const TTempDir &dir)
{
    ASSERT_EQ(::link(dir.Path("DATA1.ztv").c_str(), dir.Path("DATA1.BAK").c_str()), 0);
}

void SymbolicallyLinked(const TTempDir &dir)
{
    ASSERT_EQ(::symlink("DATA1.ztv", dir.Path("DATA1.BAK").c_str()), 0);
}

TEST_P(OwnBackUps, AreRefusedWithTheBackupsText)
{
    const TOwnBackUp &c = GetParam();
    TTempDir dir;
    const TBytes content = Pattern(100);
    WriteBytes(dir.Path(c.Save), content);
    if (c.Setup)
        c.Setup(dir);
    // Taken after Setup, so that the link itself belongs to the state a refusal must leave
    // untouched.
    const std::vector<std::string> before = dir.Entries();
    TZukBackUpFile backUp;
    backUp.OrgFileName = dir.Path(c.Save);
    backUp.BackUpFileName = c.BackUpName.empty() ? "" : dir.Path(c.BackUpName);
    EXPECT_EQ(backUp.BackUp(), c.BackedUp);
    EXPECT_EQ(ReadBytes(dir.Path(c.Save)), content);
    if (c.BackedUp) {
        EXPECT_EQ(ReadBytes(backUp.BackUpFileName), content);
        return;
    }
    EXPECT_EQ(backUp.ErrMsg, kBackUpError);
    EXPECT_EQ(dir.Entries(), before);
    struct stat st {};
    ASSERT_EQ(::stat(dir.Path(c.Save).c_str(), &st), 0);
    // Replacing DATA1.BAK with a fresh copy would leave the same names and contents but drop the
    // count from 2 to 1. A symbolic link does not add to the count.
    EXPECT_EQ(st.st_nlink, c.Setup == HardLinked ? 2u : 1u);
}

// The first row needs no link: the name derived from DATA1.BAK is DATA1.BAK again.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnBackUps,
    testing::Values(TOwnBackUp{"TheBackUpChosen", "DATA1.BAK", "", nullptr, false},
                    TOwnBackUp{"ItsOwnNameSetAsBackUp", "DATA1.ztv", "DATA1.ztv", nullptr, false},
                    TOwnBackUp{"AHardLinkAsBackUp", "DATA1.ztv", "", HardLinked, false},
                    TOwnBackUp{"ASymbolicLinkAsBackUp", "DATA1.ztv", "", SymbolicallyLinked, false},
                    // Names differ by case here, and so do files.
                    TOwnBackUp{"TheBackUpChosenInAnotherCase", "DATA1.bak", "", nullptr, true}),
    [](const auto &info) { return std::string(info.param.Label); });

TEST_F(BackUpFile, RestoreCopiesTheBackupBackAndDeleteRemovesIt)
{
    ASSERT_TRUE(backUp.BackUp());
    WriteBytes(save, Pattern(5, 5));
    // Stray blanks on both names show that Restore and DeleteBackUp trim as BackUp does.
    backUp.OrgFileName += " ";
    backUp.BackUpFileName = " " + backUp.BackUpFileName;
    ASSERT_TRUE(backUp.Restore());
    EXPECT_EQ(ReadBytes(save), content);
    EXPECT_TRUE(backUp.DeleteBackUp());
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"DATA1.ztv"});
    EXPECT_TRUE(backUp.DeleteBackUp()); // already gone: still no failure
}

struct TFailure {
    const char *Label;
    std::string Org, BackUpName;
    // A member pointer lets one test body run BackUp, Restore and DeleteBackUp alike.
    bool (TZukBackUpFile::*Operation)();
    std::string ErrMsg;
    // Shows whether the call touched the name: Restore leaves a blank one as " ", neither trimmed
    // nor derived.
    std::string BackUpNameAfter;
};

void PrintTo(const TFailure &f, std::ostream *out)
{
    *out << f.Label;
}

class Failures : public testing::TestWithParam<TFailure> {};

TEST_P(Failures, ReturnFalseWithTheirText)
{
    TTempDir dir;
    // Only names that begin with "/" are moved into the test's folder: "/DATA1.BAK" becomes the
    // root plus "/DATA1.BAK", while "" and " \t " reach the object unchanged.
    auto inDir = [&](std::string s) { return s.empty() || s[0] != '/' ? s : dir.Root() + s; };
    const TFailure &f = GetParam();
    TZukBackUpFile backUp;
    backUp.OrgFileName = inDir(f.Org);
    backUp.BackUpFileName = inDir(f.BackUpName);
    EXPECT_FALSE((backUp.*f.Operation)());
    EXPECT_EQ(backUp.ErrMsg, f.ErrMsg);
    EXPECT_EQ(backUp.BackUpFileName, inDir(f.BackUpNameAfter));
    EXPECT_TRUE(dir.Entries().empty());
}

// In the first row the backup name stays empty although MakeBackUpFileName turns an empty path
// into "~ZUKBKUP.BAK": the original is checked before a name is derived.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    testing::Values(TFailure{"BackUpWithoutOriginal", " \t ", "", &TZukBackUpFile::BackUp,
                             "バックアップ対象のファイル名が指定されていません。", ""},
                    TFailure{"RestoreWithoutOriginal", "", "/DATA1.BAK", &TZukBackUpFile::Restore,
                             "復元先のファイル名が指定されていません。", "/DATA1.BAK"},
                    TFailure{"RestoreWithoutBackupNameDerivesNone", "/DATA1.ztv", " ", &TZukBackUpFile::Restore,
                             "復元もとのファイル名が指定されていません。", " "},
                    TFailure{"RestoreOfAMissingBackup", "/DATA1.ztv", "/DATA1.BAK", &TZukBackUpFile::Restore,
                             "復元処理でエラーが発生しました。", "/DATA1.BAK"},
                    TFailure{"DeleteWithoutBackupName", "/DATA1.ztv", "", &TZukBackUpFile::DeleteBackUp,
                             "削除するファイル名が指定されていません。", ""}),
    [](const auto &info) { return std::string(info.param.Label); });

// ErrMsg keeps the last failure, so a caller has to go by the returned bool and not by whether the
// text is empty.
TEST(ZukBackUpFile, SuccessDoesNotClearErrMsg)
{
    TTempDir dir;
    WriteBytes(dir.Path("DATA1.ztv"), Pattern(3));
    TZukBackUpFile backUp;
    ASSERT_FALSE(backUp.BackUp());
    const std::string failure = backUp.ErrMsg;
    backUp.OrgFileName = dir.Path("DATA1.ztv");
    ASSERT_TRUE(backUp.BackUp());
    ASSERT_TRUE(backUp.Restore());
    ASSERT_TRUE(backUp.DeleteBackUp());
    EXPECT_EQ(backUp.ErrMsg, failure);
}

} // namespace
