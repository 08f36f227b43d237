#pragma once
// What an X11 window manager is going to put around a window, asked before
// the window is mapped, so that it can be mapped where and as large as meant.

#include <QMargins>
#include <optional>

class QWidget;

// Asks the window manager now, while the window is still being built, so
// that its answer is there by the time the window is shown. Makes the native
// window; does nothing off X11.
void RequestFrameExtents(QWidget *window);

// The frame extents that the window manager announces for this top-level
// window; nullopt off X11 or when the window manager does not say.
std::optional<QMargins> AnnouncedFrameExtents(QWidget *window);
