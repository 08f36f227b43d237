#include "platform/core/codepage.h"

TCodePage SystemCodePage()
{
    return TCodePage::Utf8;
}
