/*
 * Compares two paths by what stat finds; inode numbers are unique only within one device, so both
 * must match.
 */
#include "platform/core/files/fileidentity.h"

#include <sys/stat.h>

bool SameFile(const AnsiString &a, const AnsiString &b)
{
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}
