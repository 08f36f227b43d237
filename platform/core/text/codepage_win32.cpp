#include "platform/core/text/codepage.h"

#include <windows.h>

// Of the pages a player's Windows runs in, only Shift-JIS has second bytes that
// could pass for a separator. A single-byte page read as UTF-8 never has a byte
// below 0x80 taken into a character, so its separators, dots and wildcards stay.
TCodePage SystemCodePage()
{
    return ::GetACP() == 932 ? TCodePage::ShiftJis : TCodePage::Utf8;
}
