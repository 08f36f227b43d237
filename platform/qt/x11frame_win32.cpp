#include "platform/qt/x11frame.h"

// Windows draws the frame itself and Qt knows its size once the window
// exists: nothing is announced beforehand.
std::optional<QMargins> AnnouncedFrameExtents(QWidget *)
{
    return std::nullopt;
}
