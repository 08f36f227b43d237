#include "platform/qt/windowsystem.h"

// Windows has one window system, and it is always there.
std::optional<std::string> ChooseWindowSystem(int, char *[])
{
    return std::nullopt;
}
