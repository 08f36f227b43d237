#include "platform/qt/x11frame.h"

// Windows draws the frame itself and Qt knows its size once the window
// exists: there is nothing to ask for, and nothing is announced beforehand.
void RequestFrameExtents(QWidget *) {}

std::optional<QMargins> AnnouncedFrameExtents(QWidget *)
{
    return std::nullopt;
}
