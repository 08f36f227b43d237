/*
 * Answers every folder with an empty string, without consulting the disk.
 */
#include "platform/core/files/virtualstore.h"

AnsiString VirtualStoreTwin(const AnsiString &)
{
    return {};
}
