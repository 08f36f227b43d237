// The command line: what is the program's, what is Qt's, what is the save.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commandline.h"

namespace {

using TAction = TCommandLine::TAction;

struct TCommandLineCase {
    std::string Label;
    std::vector<std::string> Arguments; // after the program's name
    TAction Action;
    int QtArgumentCount = 1;
    std::optional<std::string> Save = std::nullopt;
    std::string Error = {};
};

void PrintTo(const TCommandLineCase &c, std::ostream *out) { *out << c.Label; }

class CommandLine : public testing::TestWithParam<TCommandLineCase> {};

TEST_P(CommandLine, TellsTheProgramsPartQtsPartAndTheSave)
{
    const TCommandLineCase &c = GetParam();
    std::vector<const char *> argv{"pelnax"};
    for (const std::string &argument : c.Arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    const TCommandLine command = ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
    EXPECT_EQ(command.Action, c.Action);
    EXPECT_EQ(command.Error, c.Error);
    if (c.Action == TAction::Run) {
        EXPECT_EQ(command.QtArgumentCount, c.QtArgumentCount);
        EXPECT_EQ(command.Save, c.Save);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        TCommandLineCase{"Nothing", {}, TAction::Run, 1, std::nullopt},
        TCommandLineCase{"OneSave", {"DATA1.ztv"}, TAction::Run, 2, "DATA1.ztv"},
        TCommandLineCase{"TwoSavesLoadNone", {"DATA1.ztv", "DATA2.ztv"}, TAction::Run, 3, std::nullopt},
        TCommandLineCase{"LoneDashIsAName", {"-"}, TAction::Run, 2, "-"},
        TCommandLineCase{"Help", {"--help"}, TAction::ShowHelp},
        TCommandLineCase{"Version", {"--version"}, TAction::ShowVersion},
        TCommandLineCase{"HelpAfterASaveAndQtsOptions", {"DATA1.ztv", "-style", "Fusion", "--help"},
                         TAction::ShowHelp},
        // Qt would take either for its own option, had it read past "--".
        TCommandLineCase{"AfterTheEndADashNameIsTheSave", {"--", "-odd.ztv"}, TAction::Run, 1, "-odd.ztv"},
        TCommandLineCase{"AfterTheEndQtsOptionIsTheSave", {"-reverse", "--", "-platform"}, TAction::Run, 2,
                         "-platform"},
        TCommandLineCase{"AfterTheEndHelpIsTheSave", {"--", "--help"}, TAction::Run, 1, "--help"},
        TCommandLineCase{"AfterTheEndAnotherEndIsTheSave", {"--", "--"}, TAction::Run, 1, "--"},
        TCommandLineCase{"ASaveOnEachSideOfTheEndLoadsNone", {"DATA1.ztv", "--", "DATA2.ztv"}, TAction::Run, 2,
                         std::nullopt},
        // A value of Qt's is never the save, whatever it looks like.
        TCommandLineCase{"QtsOptionWithItsValue", {"-platform", "xcb", "DATA1.ztv"}, TAction::Run, 4, "DATA1.ztv"},
        TCommandLineCase{"QtsOptionWithTwoDashes", {"--style", "Fusion"}, TAction::Run, 3, std::nullopt},
        TCommandLineCase{"QtsOptionWithItsValueJoined", {"-style=Fusion", "DATA1.ztv"}, TAction::Run, 3,
                         "DATA1.ztv"},
        TCommandLineCase{"QtsValueThatLooksLikeHelp", {"-title", "--help"}, TAction::Run, 3, std::nullopt},
        TCommandLineCase{"QtsFlags", {"-reverse", "DATA1.ztv", "--nograb"}, TAction::Run, 4, "DATA1.ztv"},
        TCommandLineCase{"QtsOptionWithoutItsValue", {"DATA1.ztv", "-display"}, TAction::Refuse, 1, std::nullopt,
                         "pelnax: option '-display' needs a value"},
        TCommandLineCase{"UnknownOption", {"-x"}, TAction::Refuse, 1, std::nullopt, "pelnax: unknown option '-x'"},
        TCommandLineCase{"MisspeltHelp", {"--hlep"}, TAction::Refuse, 1, std::nullopt,
                         "pelnax: unknown option '--hlep'"},
        TCommandLineCase{"HelpWithAValue", {"--help=all"}, TAction::Refuse, 1, std::nullopt,
                         "pelnax: unknown option '--help=all'"},
        TCommandLineCase{"UnknownOptionBeforeHelp", {"--bogus", "--help"}, TAction::Refuse, 1, std::nullopt,
                         "pelnax: unknown option '--bogus'"}),
    [](const auto &info) { return info.param.Label; });

TEST(CommandLineTexts, UsageNamesEveryOptionAndVersionIsTheProgramsName)
{
    const std::string usage = Usage();
    EXPECT_TRUE(usage.starts_with("Usage: pelnax [OPTION]... [--] [SAVE]\n")) << usage;
    for (const char *option : {"--help", "--version", "--  "})
        EXPECT_NE(usage.find(option), std::string::npos) << option << " is not in\n" << usage;
    EXPECT_TRUE(VersionLine().starts_with("pelnax 1.")) << VersionLine();
}

} // namespace
