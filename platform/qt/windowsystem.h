#pragma once
// Which of Qt's window systems the windows go to, settled before the
// application object exists: Qt ends a process that it cannot give one with
// abort(), and a player who started pelnax from the menu would see nothing.

#include <optional>
#include <string>

// X11 first, where the windows reopen where they were closed, then Wayland.
// Returns why neither can start, in a line for the terminal; nothing when one
// can, or when the user has chosen a platform for Qt (QT_QPA_PLATFORM, or
// -platform among the program's arguments).
std::optional<std::string> ChooseWindowSystem(int argc, char *argv[]);
