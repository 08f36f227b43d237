#include "settings/placement.h"

#include "platform/core/registry.h"
#include "platform/qt/forms.h"

void LoadPlacement(TForm *window, const AnsiString &key)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey(key, false); // a key that did not open fails the first read
    try {
        window->SetTop(reg.ReadInteger("Top"));
        window->SetLeft(reg.ReadInteger("Left"));
        window->SetWidth(reg.ReadInteger("Width"));
        window->SetHeight(reg.ReadInteger("Height"));
        window->Position = TPosition::poDesigned;
    } catch (...) {
        // Whatever was applied before the failure stays, and the window stays
        // centred. Setting the current values again would be no help here:
        // before the frame is known, a width set is an outer width wanted.
    }
    reg.CloseKey();
}

void SavePlacement(TForm *window, const AnsiString &key)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey(key, true); // a key that could not be made fails the first write
    reg.WriteInteger("Top", window->Top());
    reg.WriteInteger("Left", window->Left());
    reg.WriteInteger("Width", window->Width());
    reg.WriteInteger("Height", window->Height());
    reg.CloseKey();
}
