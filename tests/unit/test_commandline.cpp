// The command line: what is the program's, what is Qt's, what is the save.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commandline.h"

namespace {

using TAction = TCommandLine::TAction;

// Feeds ParseCommandLine and LocaleLanguage from tables of rows, and checks the texts of Usage and
// VersionLine directly. A row passes from testing::Values through GetParam into its TEST_P body,
// which makes one call and compares the answer with what the row expects. The rows are aggregates
// filled by position, so the order of a struct's fields is part of the tables. The tests share no
// changing state and can run alone or in any order.
struct TCommandLineCase {
    // Becomes the last part of the test's name through the lambda that ends the suite. GoogleTest
    // wants such names unique within the suite and made of letters and digits, so a label holds no
    // space or dash.
    std::string Label;
    std::vector<std::string> Arguments; // after the program's name
    TAction Action;
    // Counts the program's name too, so 1 means that Qt gets no argument. For {"-reverse", "--",
    // "-platform"} it is 2: the name and "-reverse", with "--" and what follows kept from Qt. A
    // save before "--" is counted: {"DATA1.ztv"} gives 2.
    int QtArgumentCount = 1;
    // nullopt says that no save was named, which is not the same as a save with an empty name.
    std::optional<std::string> Save = std::nullopt;
    // Compared in every row, to the letter. A row that leaves it out therefore demands that there
    // be no error text.
    std::string Error = {};
    // The order counts, since the vectors are compared element by element. "--" is dropped only
    // where it first ends the options: {"--undo", "--", "-odd.ztv", "--"} leaves "-odd.ztv" and
    // "--".
    std::vector<std::string> Saves = {}; // those of a batch option
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const TCommandLineCase &c, std::ostream *out)
{
    *out << c.Label;
}

class CommandLine : public testing::TestWithParam<TCommandLineCase> {};

// Action and Error are checked for every row, the other fields only where the expected action
// gives them a meaning.
TEST_P(CommandLine, TellsTheProgramsPartQtsPartAndTheSave)
{
    const TCommandLineCase &c = GetParam();
    std::vector<const char *> argv{"pelnax"};
    // argv borrows the characters of the row's strings. The reference matters: a copy made for
    // each round would be gone at its end and leave a dangling pointer in argv.
    for (const std::string &argument : c.Arguments)
        argv.push_back(argument.c_str());
    // main's argv ends with a null pointer as well, so the parser gets an array of the same shape.
    argv.push_back(nullptr);

    // The null pointer is not counted: {"DATA1.ztv", "-V"} makes four elements and a count of 3.
    const TCommandLine command = ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), TLanguage::English);
    EXPECT_EQ(command.Action, c.Action);
    EXPECT_EQ(command.Error, c.Error);
    // The row's action decides, not the one returned. Refuse rows spell out 1 and std::nullopt
    // merely to reach Error by position; neither value is compared.
    if (c.Action == TAction::Run) {
        EXPECT_EQ(command.QtArgumentCount, c.QtArgumentCount);
        EXPECT_EQ(command.Save, c.Save);
    }
    // For Run the list is not looked at, so "TwoSavesLoadTheFirst" claims nothing about where the
    // second save goes.
    if (c.Action == TAction::Patch || c.Action == TAction::Undo || c.Action == TAction::Status) {
        EXPECT_EQ(command.Saves, c.Saves);
    }
}

// Fields left off the end of a row take the defaults of the struct. In {"-platform", "xcb",
// "DATA1.ztv"} the count is 4, as the name, the option, its value and the save all go to Qt, while
// "xcb" is passed over as a save.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        TCommandLineCase{"Nothing", {}, TAction::Run, 1, std::nullopt},
        TCommandLineCase{"OneSave", {"DATA1.ztv"}, TAction::Run, 2, "DATA1.ztv"},
        TCommandLineCase{"TwoSavesLoadTheFirst", {"DATA1.ztv", "DATA2.ztv"}, TAction::Run, 3, "DATA1.ztv"},
        TCommandLineCase{"LoneDashIsAName", {"-"}, TAction::Run, 2, "-"},
        TCommandLineCase{"Help", {"--help"}, TAction::ShowHelp},
        TCommandLineCase{"ShortHelp", {"-h"}, TAction::ShowHelp},
        TCommandLineCase{"Version", {"--version"}, TAction::ShowVersion},
        TCommandLineCase{"ShortVersion", {"-V"}, TAction::ShowVersion},
        TCommandLineCase{"ShortVersionAfterASave", {"DATA1.ztv", "-V"}, TAction::ShowVersion},
        TCommandLineCase{"AfterTheEndShortHelpIsTheSave", {"--", "-h"}, TAction::Run, 1, "-h"},
        // Only the capital is the version; the short forms take no value.
        TCommandLineCase{"SmallV", {"-v"}, TAction::Refuse, 1, std::nullopt, "pelnax: unknown option '-v'"},
        TCommandLineCase{"ShortHelpJoined",
                         {"-hV"},
                         TAction::Refuse,
                         1,
                         std::nullopt,
                         "pelnax: unknown option '-hV'"},
        TCommandLineCase{"HelpAfterASaveAndQtsOptions",
                         {"DATA1.ztv", "-style", "Fusion", "--help"},
                         TAction::ShowHelp},
        // Qt would take either for its own option, had it read past "--".
        TCommandLineCase{"AfterTheEndADashNameIsTheSave", {"--", "-odd.ztv"}, TAction::Run, 1, "-odd.ztv"},
        TCommandLineCase{"AfterTheEndQtsOptionIsTheSave",
                         {"-reverse", "--", "-platform"},
                         TAction::Run,
                         2,
                         "-platform"},
        TCommandLineCase{"AfterTheEndHelpIsTheSave", {"--", "--help"}, TAction::Run, 1, "--help"},
        TCommandLineCase{"AfterTheEndAnotherEndIsTheSave", {"--", "--"}, TAction::Run, 1, "--"},
        TCommandLineCase{"ASaveOnEachSideOfTheEndLoadsTheFirst",
                         {"DATA1.ztv", "--", "DATA2.ztv"},
                         TAction::Run,
                         2,
                         "DATA1.ztv"},
        // The batch options take saves alone, after them.
        TCommandLineCase{"PatchSeveral",
                         {"--patch", "DATA1.ztv", "DATA2.ztv"},
                         TAction::Patch,
                         1,
                         std::nullopt,
                         "",
                         {"DATA1.ztv", "DATA2.ztv"}},
        TCommandLineCase{"UndoADashNameAfterTheEnd",
                         {"--undo", "--", "-odd.ztv", "--"},
                         TAction::Undo,
                         1,
                         std::nullopt,
                         "",
                         {"-odd.ztv", "--"}},
        TCommandLineCase{"StatusOfOne",
                         {"--status", "DATA1.ztv"},
                         TAction::Status,
                         1,
                         std::nullopt,
                         "",
                         {"DATA1.ztv"}},
        TCommandLineCase{"StatusOfNone",
                         {"--status"},
                         TAction::Refuse,
                         1,
                         std::nullopt,
                         "pelnax: option '--status' needs at least one save"},
        TCommandLineCase{"PatchAfterASave",
                         {"DATA1.ztv", "--patch", "DATA2.ztv"},
                         TAction::Refuse,
                         1,
                         std::nullopt,
                         "pelnax: option '--patch' must come first"},
        TCommandLineCase{"PatchWithQtsOption",
                         {"--patch", "-reverse", "DATA1.ztv"},
                         TAction::Refuse,
                         1,
                         std::nullopt,
                         "pelnax: option '-reverse' cannot follow '--patch'"},
        // A value of Qt's is never the save, whatever it looks like.
        TCommandLineCase{"QtsOptionWithItsValue", {"-platform", "xcb", "DATA1.ztv"}, TAction::Run, 4, "DATA1.ztv"},
        TCommandLineCase{"QtsOptionWithTwoDashes", {"--style", "Fusion"}, TAction::Run, 3, std::nullopt},
        TCommandLineCase{"QtsOptionWithItsValueJoined", {"-style=Fusion", "DATA1.ztv"}, TAction::Run, 3, "DATA1.ztv"},
        TCommandLineCase{"QtsValueThatLooksLikeHelp", {"-title", "--help"}, TAction::Run, 3, std::nullopt},
        TCommandLineCase{"QtsFlags", {"-reverse", "DATA1.ztv", "--nograb"}, TAction::Run, 4, "DATA1.ztv"},
        TCommandLineCase{"QtsOptionWithoutItsValue",
                         {"DATA1.ztv", "-display"},
                         TAction::Refuse,
                         1,
                         std::nullopt,
                         "pelnax: option '-display' needs a value"},
        TCommandLineCase{"UnknownOption", {"-x"}, TAction::Refuse, 1, std::nullopt, "pelnax: unknown option '-x'"},
        TCommandLineCase{"MisspeltHelp",
                         {"--hlep"},
                         TAction::Refuse,
                         1,
                         std::nullopt,
                         "pelnax: unknown option '--hlep'"},
        TCommandLineCase{"HelpWithAValue",
                         {"--help=all"},
                         TAction::Refuse,
                         1,
                         std::nullopt,
                         "pelnax: unknown option '--help=all'"},
        TCommandLineCase{"UnknownOptionBeforeHelp",
                         {"--bogus", "--help"},
                         TAction::Refuse,
                         1,
                         std::nullopt,
                         "pelnax: unknown option '--bogus'"}),
    [](const auto &info) { return info.param.Label; });

// The locale's variables as a terminal has them, and the language they name.
struct TLocaleCase {
    std::string Label;
    // In order of precedence. nullptr stands for a variable that is not set, "" for one that is
    // set but empty; the rows expect both to be passed over.
    const char *LcAll, *LcMessages, *Lang;
    TLanguage Language;
};

void PrintTo(const TLocaleCase &c, std::ostream *out)
{
    *out << c.Label;
}

// A class called LocaleLanguage would hide the function of that name in this namespace.
class LocaleLanguageOf : public testing::TestWithParam<TLocaleCase> {};

// With {nullptr, "C", "ja_JP.UTF-8"} the second value is the first one set, so the answer is
// English and the Japanese third has no say.
TEST_P(LocaleLanguageOf, TheFirstVariableSetDecides)
{
    const TLocaleCase &c = GetParam();
    // The values come from the row, so the locale of whoever runs the tests need not be changed or
    // put back.
    EXPECT_EQ(LocaleLanguage(c.LcAll, c.LcMessages, c.Lang), c.Language);
}

// Japanese takes two things: the language is exactly "ja", and the encoding is UTF-8 in either
// spelling or not named. So "ja" and "ja_JP.UTF-8@cjknarrow" pass, while "jam_XX.UTF-8" fails on
// the first and "ja_JP.eucJP" on the second.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleLanguageOf,
    testing::Values(TLocaleCase{"NoneSet", nullptr, nullptr, nullptr, TLanguage::English},
                    TLocaleCase{"LangJapanese", nullptr, nullptr, "ja_JP.UTF-8", TLanguage::Japanese},
                    TLocaleCase{"LangJapaneseInSmallLetters", nullptr, nullptr, "ja_JP.utf8", TLanguage::Japanese},
                    TLocaleCase{"LangJapaneseWithAModifier", nullptr, nullptr, "ja_JP.UTF-8@cjknarrow",
                                TLanguage::Japanese},
                    TLocaleCase{"LangLanguageAlone", nullptr, nullptr, "ja", TLanguage::Japanese},
                    TLocaleCase{"LangEnglish", nullptr, nullptr, "en_US.UTF-8", TLanguage::English},
                    TLocaleCase{"LangC", nullptr, nullptr, "C.UTF-8", TLanguage::English},
                    // A terminal that reads EUC-JP or Shift-JIS would show UTF-8 garbled.
                    TLocaleCase{"LangJapaneseInEucJp", nullptr, nullptr, "ja_JP.eucJP", TLanguage::English},
                    TLocaleCase{"LangJapaneseInShiftJis", nullptr, nullptr, "ja_JP.SJIS", TLanguage::English},
                    TLocaleCase{"NotJapaneseThoughItBeginsSo", nullptr, nullptr, "jam_XX.UTF-8", TLanguage::English},
                    TLocaleCase{"MessagesOverLang", nullptr, "ja_JP.UTF-8", "en_US.UTF-8", TLanguage::Japanese},
                    TLocaleCase{"EnglishMessagesOverJapaneseLang", nullptr, "C", "ja_JP.UTF-8", TLanguage::English},
                    TLocaleCase{"AllOverMessages", "en_GB.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", TLanguage::English},
                    TLocaleCase{"JapaneseAllOverEnglish", "ja_JP.UTF-8", "C", "C", TLanguage::Japanese},
                    // Set but empty is as good as not set.
                    TLocaleCase{"EmptyAllIsPassedOver", "", nullptr, "ja_JP.UTF-8", TLanguage::Japanese},
                    TLocaleCase{"EmptyMessagesArePassedOver", nullptr, "", "ja_JP.UTF-8", TLanguage::Japanese}),
    [](const auto &info) { return info.param.Label; });

TEST(CommandLineTexts, UsageNamesEveryOptionAndVersionIsTheProgramsName)
{
    for (const TLanguage language : {TLanguage::English, TLanguage::Japanese}) {
        const std::string usage = Usage(language);
#ifdef _WIN32
        // Chosen when the test is built, so a build checks only the pointer to further reading of
        // its own platform.
        const char *readOn = "README-Windows.txt";
#else
        const char *readOn = "man pelnax";
#endif
        // The spaces are part of the search. "--  " with two of them cannot be met by "--patch" or
        // by the "[--]" of the first line, only by an entry for "--" itself.
        for (const char *option : {"--patch ", "--undo ", "--status ", "-h, --help", "-V, --version", "--  ", readOn})
            EXPECT_NE(usage.find(option), std::string::npos) << option << " is not in\n" << usage;
    }
    // The line break at the end pins the whole first line, so nothing can be added to it
    // unnoticed.
    EXPECT_TRUE(Usage(TLanguage::English).starts_with("Usage: pelnax [OPTION]... [--] [SAVE]...\n"));
    EXPECT_TRUE(Usage(TLanguage::Japanese).starts_with("使い方: pelnax [オプション]... [--] [セーブ]...\n"));
    // Stops after the major number: "pelnax 1.7" would pass, "pelnax 2.0" would not.
    EXPECT_TRUE(VersionLine().starts_with("pelnax 1.")) << VersionLine();
}

// A terminal shows a full-width character in two columns: no line of the
// usage runs past 79 of them in either language.
TEST(CommandLineTexts, UsageFitsAnEightyColumnTerminal)
{
    for (const TLanguage language : {TLanguage::English, TLanguage::Japanese}) {
        std::istringstream lines(Usage(language));
        // getline drops the line break, which therefore takes no column.
        for (std::string line; std::getline(lines, line);) {
            int columns = 0;
            for (std::size_t i = 0; i < line.size();) {
                // Where char is signed, a lead byte such as 0xE4 would be negative, fall below
                // 0x80 and pass for a single-byte character.
                const auto lead = static_cast<unsigned char>(line[i]);
                // The first byte of a UTF-8 character tells its length: 0xE4, which begins 使, lies
                // below 0xF0 and gives 3. This relies on i standing on a first byte.
                const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                // "使い方: pelnax" comes to 14: three characters of two columns and eight of one.
                columns += length >= 3 ? 2 : 1; // the usage's kana, kanji and full-width letters
                // Steps over the whole character, so that its later bytes are not counted as
                // characters of their own.
                i += length;
            }
            // Does not stop at a line that is too long, so one run reports them all.
            EXPECT_LE(columns, 79) << line;
        }
    }
}

// Covers two kinds of refusal, an unknown option and a missing value. The option is quoted at a
// different place in the Japanese sentence than in the English one, so the whole text is compared.
TEST(CommandLineTexts, ARefusalSpeaksTheLanguageAsked)
{
    const char *unknown[] = {"pelnax", "--bogus", nullptr};
    EXPECT_EQ(ParseCommandLine(2, unknown, TLanguage::Japanese).Error,
              "pelnax: '--bogus' というオプションはありません");
    // "-style" is the last argument counted; the null pointer after it must not be taken for its
    // value.
    const char *noValue[] = {"pelnax", "-style", nullptr};
    EXPECT_EQ(ParseCommandLine(2, noValue, TLanguage::Japanese).Error,
              "pelnax: オプション '-style' には値が要ります");
}

} // namespace
