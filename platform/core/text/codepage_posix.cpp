#include "platform/core/text/codepage.h"

TCodePage SystemCodePage()
{
    return TCodePage::Utf8;
}
