#pragma once
// The program's own reading of its command line, made before Qt or a window
// system is asked for anything: --help and --version answer in a terminal
// without a display, and while another copy runs.

#include <optional>
#include <string>

struct TCommandLine {
    enum class TAction { Run, ShowHelp, ShowVersion, Refuse };
    TAction Action = TAction::Run;
    // How many arguments, the program's name first, Qt may read: those before
    // "--". Qt does not stop at "--" and would take a save named "-style" for
    // its own option.
    int QtArgumentCount = 1;
    // The save to load: the one file named; none when none or several are.
    std::optional<std::string> Save;
    // Why a command line is refused, in a line for the terminal.
    std::string Error;
};

TCommandLine ParseCommandLine(int argc, const char *const argv[]);

// What --help prints, and what follows the error of a command line refused.
std::string Usage();
// What --version prints, without the line's end.
std::string VersionLine();
