/*
 * Answers both calls straight from stat and unlink; unlink takes away a link itself, not its
 * target.
 */
#include "platform/core/files/fileutil.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

bool FileExists(const AnsiString &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool RemoveFile(const AnsiString &path)
{
    return ::unlink(path.c_str()) == 0;
}
