#pragma once
// What a window manager puts around a window. On X11 it is asked before the
// window is mapped, so that the window can be mapped where and as large as
// meant.

#include <QMargins>

class QWidget;

// Asks the window manager now, while the window is still being built, so
// that its answer is there by the time the window is shown. Makes the native
// window; does nothing off X11.
void RequestFrameExtents(QWidget *window);

// The frame around this top-level window, counted into its outer geometry.
// On X11 it is what the window manager announces (_NET_FRAME_EXTENTS) and
// nothing where it announces nothing: the window it reparents us into may
// hold a shadow, which is no part of the window. On Wayland, Qt's own title
// bar is no frame of a window manager's either, so an outer size means there
// what it means on X11. Elsewhere (Windows, offscreen) the frame Qt reports.
// With `awaitAnswer`, an X11 window manager that answers requests but has not
// yet answered is given a moment.
QMargins WindowManagerFrame(const QWidget *window, bool awaitAnswer = false);

// False on Wayland, where a program neither learns nor chooses where its
// windows are.
bool WindowPositionsAreKnown();
