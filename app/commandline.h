#pragma once
// The program's own reading of its command line, made before Qt or a window
// system is asked for anything: --help and --version answer in a terminal
// without a display, and while another copy runs.

#include <optional>
#include <string>
#include <vector>

struct TCommandLine {
    // Patch, Undo, Status: the saves named are worked on without a window
    // (app/batch.h).
    enum class TAction { Run, ShowHelp, ShowVersion, Refuse, Patch, Undo, Status };
    TAction Action = TAction::Run;
    // How many arguments, the program's name first, Qt may read: those before
    // "--". Qt does not stop at "--" and would take a save named "-style" for
    // its own option.
    int QtArgumentCount = 1;
    // The save to load: the first file named; none when none is.
    std::optional<std::string> Save;
    // Every file named: the saves a Patch, Undo or Status works on, or for
    // the window those it was opened with, of which it loads the first.
    std::vector<std::string> Saves;
    // Why a command line is refused, in a line for the terminal.
    std::string Error;
};

// The language of what the command line prints: Japanese where the locale's
// language is, in UTF-8, as the window speaks it; English elsewhere.
enum class TLanguage { English, Japanese };

// The language of the locale that these variables name: the first of them
// set and not empty, as POSIX orders them (null for a variable not set).
TLanguage LocaleLanguage(const char *lcAll, const char *lcMessages, const char *lang);
// That of this process's environment.
TLanguage LocaleLanguage();

// A command line refused gets its error in `language`.
TCommandLine ParseCommandLine(int argc, const char *const argv[], TLanguage language);

// What --help prints, and what follows the error of a command line refused.
std::string Usage(TLanguage language);
// What --version prints, without the line's end.
std::string VersionLine();
