#pragma once
// What an X11 window manager is going to put around a window, asked before
// the window is mapped, so that it can be mapped where and as large as meant.

#include <QMargins>
#include <optional>

class QWidget;

// The frame extents that the window manager announces for this top-level
// window; nullopt off X11 or when the window manager does not say.
std::optional<QMargins> AnnouncedFrameExtents(QWidget *window);
