#pragma once
// Where each window was and how large it was, kept in the registry under its
// own key, so that it reopens there.

#include "platform/core/sysutils.h"

class TForm;

// Applies the stored placement to a window that is about to be shown; a
// missing or damaged one leaves the window centred at its designed size. What
// is applied keeps the window reachable: sizes cut to the desktop, and a window
// whose title bar would be on no screen moved onto the nearest one. Where
// windows cannot be placed (Wayland) only the size is applied.
void LoadPlacement(TForm *window, const AnsiString &key);
// Stores the window's outer position and size; where the position is not
// known (Wayland), the size alone, and the position stored before stays. When the store refuses the
// write, the registry's error is shown and the window may close all the same.
void SavePlacement(TForm *window, const AnsiString &key);
