// The path splitter, as both systems split: drive, folder, name and
// extension, the lead bytes of Shift-JIS kept with their trail bytes, and no
// part ever cut.

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/core/text/pathsplit.h"

namespace {

// Shift-JIS bytes of ソ, ル, ベ, ク and 表; ソ and 表 end in 0x5C, the byte of "\".
const std::string kSo = "\x83\x5C", kRu = "\x83\x8B", kBe = "\x83\x78", kKu = "\x83\x4E", kHyo = "\x95\x5C";

struct TSplitCase {
    std::string Label;
    std::string Path;
    TCodePage Cp;
    TPathParts Parts;
};

void PrintTo(const TSplitCase &c, std::ostream *out)
{
    *out << c.Label;
}

const std::string kLongDir = "/home/p/" + std::string(300, 'd') + "/";
const std::string kTooLong = std::string(PATH_MAX - 1, 'd') + "/DATA1.ztv";

std::vector<TSplitCase> SplitCases()
{
    const TCodePage u8 = TCodePage::Utf8, sjis = TCodePage::ShiftJis;
    return {
        {"DriveDirNameExt", "C:\\GAME\\SAVE\\DATA1.ZTV", u8, {"C:", "\\GAME\\SAVE\\", "DATA1", ".ZTV"}},
        {"NameOnly", "DATA1.ZTV", u8, {"", "", "DATA1", ".ZTV"}},
        {"DirectoryOnly", "C:\\GAME\\", u8, {"C:", "\\GAME\\", "", ""}},
        {"ExtensionOnly", ".ZTV", u8, {"", "", "", ".ZTV"}},
        {"Empty", "", u8, {}},
        // Ordinary characters of a name, marked as wildcards.
        {"WildcardInName", "C:\\GAME\\*.ZTV", u8, {"C:", "\\GAME\\", "*", ".ZTV", true}},
        {"WildcardInExtension", "DATA1.ZT?", u8, {"", "", "DATA1", ".ZT?", true}},
        {"WildcardOnlyInDirectory", "C:\\*\\DATA1.ZTV", u8, {"C:", "\\*\\", "DATA1", ".ZTV"}},
        {"LinuxPath", "/home/p/save/DATA1.ztv", u8, {"", "/home/p/save/", "DATA1", ".ztv"}},
        {"LastDotStartsTheExtension", "a.b.ztv", u8, {"", "", "a.b", ".ztv"}},
        {"DotsInTheDirectoryMeanNothing", "/x.y/z", u8, {"", "/x.y/", "z", ""}},
        {"TrailingDotOfAName", "a.", u8, {"", "", "a", "."}},
        {"ThreeDots", "...", u8, {"", "", "..", "."}},
        {"Dot", ".", u8, {"", ".", "", ""}},
        {"DotDot", "..", u8, {"", "..", "", ""}},
        {"DotDotAfterSeparator", "C:\\GAME\\..", u8, {"C:", "\\GAME\\..", "", ""}},
        {"DotAfterDrive", "C:.", u8, {"C:", ".", "", ""}},
        {"ColonNotAtByteTwo", "AB:DATA1.ZTV", u8, {"", "", "AB:DATA1", ".ZTV"}},
        {"SecondColonIsAName", "C:D:X.ZTV", u8, {"C:", "", "D:X", ".ZTV"}},
        {"ColonInALinuxName", "/home/p/C:X.ztv", u8, {"", "/home/p/", "C:X", ".ztv"}},
        {"ShiftJisNameEndingIn5C",
         "C:\\GAME\\" + kSo + kRu + kBe + kKu + ".ZTV",
         sjis,
         {"C:", "\\GAME\\", kSo + kRu + kBe + kKu, ".ZTV"}},
        {"ShiftJisNameWithoutExtension", "C:\\" + kHyo, sjis, {"C:", "\\", kHyo, ""}},
        {"ShiftJisExtensionEndingIn5C", "C:\\A." + kSo, sjis, {"C:", "\\", "A", "." + kSo}},
        {"Utf8Japanese", "/home/p/セーブ/ソルベク.ztv", u8, {"", "/home/p/セーブ/", "ソルベク", ".ztv"}},
        {"DirectoryLongerThan255", kLongDir + "DATA1.ztv", u8, {"", kLongDir, "DATA1", ".ztv"}},
        // No part is cut: a cut name would be another save's backup.
        {"NameLongerThan255", std::string(300, 'n') + ".ztv", u8, {"", "", std::string(300, 'n'), ".ztv"}},
        {"JapaneseNameLongerThan255", "a" + Repeat("ソ", 100), u8, {"", "", "a" + Repeat("ソ", 100), ""}},
        {"PathLongerThanPathMax", kTooLong, u8, {"", std::string(PATH_MAX - 1, 'd') + "/", "DATA1", ".ztv"}},
    };
}

class Split : public testing::TestWithParam<TSplitCase> {};

TEST_P(Split, GivesTheParts)
{
    const TSplitCase &c = GetParam();
    const TPathParts parts = SplitPath(c.Path, c.Cp);
    EXPECT_EQ(parts.Drive, c.Parts.Drive);
    EXPECT_EQ(parts.Dir, c.Parts.Dir);
    EXPECT_EQ(parts.Name, c.Parts.Name);
    EXPECT_EQ(parts.Ext, c.Parts.Ext);
    EXPECT_EQ(parts.Wildcards, c.Parts.Wildcards);
}

INSTANTIATE_TEST_SUITE_P(Cases, Split, testing::ValuesIn(SplitCases()),
                         [](const auto &info) { return info.param.Label; });

} // namespace
