#include "platform/core/fileutil.h"

#include <windows.h>

namespace {

// The volume and the index of the file a path names. Asking for no access at
// all opens even a file that another program holds without sharing.
bool Identify(const AnsiString &path, BY_HANDLE_FILE_INFORMATION &info)
{
    const HANDLE file = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    return known;
}

} // namespace

bool SameFile(const AnsiString &a, const AnsiString &b)
{
    BY_HANDLE_FILE_INFORMATION first {}, second {};
    return Identify(a, first) && Identify(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
        && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}
