#pragma once
// Where each window was and how large it was, kept in the registry under its
// own key, so that it reopens there.

#include "platform/core/sysutils.h"

class TForm;

// Applies the stored placement to a window that is about to be shown; a
// missing or damaged one leaves the window centred at its designed size.
void LoadPlacement(TForm *window, const AnsiString &key);
// Stores the window's outer position and size. Raises the registry's error
// when the store refuses the write.
void SavePlacement(TForm *window, const AnsiString &key);
