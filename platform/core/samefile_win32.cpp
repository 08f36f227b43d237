#include "platform/core/fileutil.h"

#include "platform/core/fileutil_win32.h"
#include "platform/core/virtualstore_win32.h"

// Asking for no access at all opens even a file that another program holds
// without sharing.
TLookedAt Identify(const std::wstring &path, TFileIdentity &identity)
{
    const TFileHandle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TLookedAt::Missing
                                                                               : TLookedAt::Unknown;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(file.Get(), &info))
        return TLookedAt::Unknown;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return TLookedAt::Found;
}

// `b` as its name is read, and as a copy of `a` would be written to it: a
// save chosen as its own backup is found by any of its names, at any length,
// in the virtual store too.
bool SameFile(const AnsiString &a, const AnsiString &b)
{
    TFileIdentity first;
    if (Identify(ReachedFile(a, FileAccess::Read).Path, first) != TLookedAt::Found)
        return false;
    for (const std::wstring &other : {ReachedFile(b, FileAccess::Read).Path, ReachedBeside(a, b).Path}) {
        TFileIdentity second;
        if (Identify(other, second) == TLookedAt::Found && second == first)
            return true;
    }
    return false;
}
