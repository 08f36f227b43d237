#include "app/commandline.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

// The options that Qt's application object, its X11 platform and Qt Widgets
// take out of the command line themselves, each without its leading "-".
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry", "qwindowtitle", "title",
    "qwindowicon", "icon", "session", "style", "stylesheet", "display", "name", "visual",
};
constexpr std::string_view kQtFlags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb"};
// These also come as "-style=NAME".
constexpr std::string_view kQtJoinedOptions[] = {"style=", "stylesheet="};

// One of Qt's options that takes no argument after it.
bool IsQtOptionAlone(std::string_view name)
{
    return std::ranges::find(kQtFlags, name) != std::end(kQtFlags) ||
           std::ranges::any_of(kQtJoinedOptions, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

TCommandLine Refused(std::string error)
{
    TCommandLine refused;
    refused.Action = TCommandLine::TAction::Refuse;
    refused.Error = "pelnax: " + std::move(error);
    return refused;
}

} // namespace

TCommandLine ParseCommandLine(int argc, const char *const argv[])
{
    TCommandLine command;
    std::vector<std::string> files;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "--version") {
            command.Action = argument == "--help" ? TCommandLine::TAction::ShowHelp : TCommandLine::TAction::ShowVersion;
            return command;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            files.emplace_back(argument); // "-" too: a name, as Qt leaves it
            continue;
        }
        // Qt reads "--style" as "-style".
        const std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
        if (std::ranges::find(kQtOptionsWithValue, name) != std::end(kQtOptionsWithValue)) {
            if (++i == argc)
                return Refused("option '" + std::string(argument) + "' needs a value");
        } else if (!IsQtOptionAlone(name)) {
            return Refused("unknown option '" + std::string(argument) + "'");
        }
    }
    command.QtArgumentCount = i;
    for (++i; i < argc; ++i)
        files.emplace_back(argv[i]);
    if (files.size() == 1)
        command.Save = files.front();
    return command;
}

std::string Usage()
{
    return "Usage: pelnax [OPTION]... [--] [SAVE]\n"
           "Unlocks the CG mode in a save file (*.ztv) of the game ZANTORE, after copying\n"
           "it to a backup beside it (NAME.BAK). The window's interface is Japanese.\n"
           "SAVE is loaded as if chosen in the window; with more than one, none is.\n"
           "\n"
           "  --help      print this help and exit\n"
           "  --version   print the version and exit\n"
           "  --          end the options: what follows is the save, even when its name\n"
           "              begins with '-'\n"
           "\n"
           "Qt's own options before \"--\" are taken too, such as -platform NAME,\n"
           "-style NAME, -display DISPLAY and -reverse.\n"
#ifdef _WIN32
           "More in README-Windows.txt beside pelnax.exe.\n";
#else
           "More in the manual: man pelnax\n";
#endif
}

std::string VersionLine() { return "pelnax " PELNAX_VERSION; }
