#include "platform/core/virtualstore.h"

AnsiString VirtualStoreTwin(const AnsiString &)
{
    return {};
}
