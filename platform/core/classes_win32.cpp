#include "platform/core/classes.h"

#include <algorithm>

#include "platform/core/files/fileservices_win32.h"
#include "platform/core/files/virtualstore_win32.h"

TFileStream::TFileStream(const AnsiString &chosen)
{
    const TReachedFile reached = ReachedFile(chosen, TFileAccess::Read);
    const AnsiString &fileName = reached.Shown;
    // Others may read, write, rename and delete while we read: the game keeps
    // its save open, and saves by replacing it.
    HANDLE file = ::CreateFileW(reached.Path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw EFOpenError(fileName);
    // Only files on a disk: reading a console, a port or a pipe could wait for ever.
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !::GetFileSizeEx(file, &size)) {
        ::CloseHandle(file);
        throw EFOpenError(fileName);
    }
    FHandle = file;
    FSize = size.QuadPart;
}

TFileStream::~TFileStream()
{
    ::CloseHandle(FHandle);
}

void TFileStream::ReadBuffer(void *buffer, std::int64_t count)
{
    auto *at = static_cast<std::uint8_t *>(buffer);
    while (count > 0) {
        DWORD n = 0;
        const auto want = static_cast<DWORD>(std::min<std::int64_t>(count, 1 << 30));
        if (!::ReadFile(FHandle, at, want, &n, nullptr) || n == 0)
            throw EReadError();
        at += n;
        count -= n;
    }
}
