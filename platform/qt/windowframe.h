#pragma once
// What a window manager puts around a window. On X11 it is asked before the
// window is mapped, so that the window can be mapped where and as large as
// meant.

#include <QMargins>

class QWidget;

// Asks the window manager now, while the window is still being built, so
// that its answer is there by the time the window is shown. Makes the native
// window; does nothing off X11. True where it asked a window manager that
// answers such requests.
bool RequestFrameExtents(QWidget *window);

// The frame around this top-level window, counted into its outer geometry.
// On X11 it is what the window manager announces (_NET_FRAME_EXTENTS) and
// nothing where it announces nothing: the window it reparents us into may
// hold a shadow, which is no part of the window. Elsewhere the frame Qt
// reports: on Windows the system's, on Wayland the title bar and borders Qt
// draws itself (none where the compositor draws them), so that an outer size
// stored on X11 is the same outer size on Wayland.
// With `awaitAnswer` (for a window whose frame was requested), an X11 window
// manager that has not yet answered is given a moment.
QMargins WindowManagerFrame(const QWidget *window, bool awaitAnswer = false);

// False on Wayland, where a program neither learns nor chooses where its
// windows are.
bool WindowPositionsAreKnown();
