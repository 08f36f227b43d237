#include "platform/qt/windowframe.h"

#include <QWidget>
#include <QWindow>

// Windows draws the frame itself and Qt knows its size once the window
// exists: there is nothing to ask for.
bool RequestFrameExtents(QWidget *)
{
    return false;
}

QMargins WindowManagerFrame(const QWidget *window, bool)
{
    return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

bool WindowPositionsAreKnown()
{
    return true;
}
