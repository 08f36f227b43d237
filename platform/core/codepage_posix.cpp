#include "platform/core/codepage.h"

CodePage SystemCodePage()
{
    return CodePage::Utf8;
}
