/*
 * Both calls resolve the chosen name through ReachedFile for reading, then ask Windows about the
 * path it gives.
 */
#include "platform/core/files/fileutil.h"

#include <windows.h>

#include "platform/core/files/virtualstore_win32.h"

bool FileExists(const AnsiString &chosen)
{
    if (::GetFileAttributesW(ReachedFile(chosen, TFileAccess::Read).Path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = ::GetLastError();
    // Any other error, such as access denied, counts as existing.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool RemoveFile(const AnsiString &chosen)
{
    // The game's copy goes first, as Windows has it.
    return ::DeleteFileW(ReachedFile(chosen, TFileAccess::Read).Path.c_str());
}
