#include "platform/core/files/fileidentity.h"

#include "platform/core/files/fileservices_win32.h"
#include "platform/core/files/virtualstore_win32.h"

bool Describe(HANDLE file, TFileState &state)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info))
        return false;
    state = {info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
             static_cast<std::int64_t>(std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow),
             static_cast<std::int64_t>(std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32
                                       | info.ftLastWriteTime.dwLowDateTime),
             0};
    return true;
}

// Asking for no access at all opens even a file that another program holds
// without sharing.
TLookedAt Identify(const std::wstring &path, TFileState &state)
{
    const TFileHandle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TLookedAt::Missing
                                                                              : TLookedAt::Unknown;
    }
    return Describe(file.Get(), state) ? TLookedAt::Found : TLookedAt::Unknown;
}

// `b` as its name is read, and as a copy of `a` would be written to it: a
// save chosen as its own backup is found by any of its names, at any length,
// in the virtual store too.
bool SameFile(const AnsiString &a, const AnsiString &b)
{
    TFileState first;
    if (Identify(ReachedFile(a, TFileAccess::Read).Path, first) != TLookedAt::Found)
        return false;
    for (const std::wstring &other : {ReachedFile(b, TFileAccess::Read).Path, ReachedBeside(a, b).Path}) {
        TFileState second;
        if (Identify(other, second) == TLookedAt::Found && second.SameFile(first))
            return true;
    }
    return false;
}
