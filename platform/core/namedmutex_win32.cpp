#include "platform/core/namedmutex.h"

#include <string>
#include <windows.h>

AnsiString TNamedMutex::PathOf(const AnsiString &name)
{
    return name;
}

// Another program's object of that name (an event, a section) leaves no
// mutex to make. A file of the user's own then marks us instead, opened by one
// process at a time: the system closes it when its holder ends, however it ends.
std::unique_ptr<TNamedMutex> TNamedMutex::CreateMarkerFile(const AnsiString &name, bool &heldElsewhere)
{
    heldElsewhere = false;
    wchar_t local[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    const std::wstring folder = std::wstring(local, length) + L"\\pelnax";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring marker = folder + L"\\" + std::wstring(name.begin(), name.end());
    TFileHandle file(::CreateFileW(marker.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        heldElsewhere = ::GetLastError() == ERROR_SHARING_VIOLATION;
        return nullptr;
    }
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(file)));
}

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const AnsiString &name, bool &heldElsewhere)
{
    // Not owned: the mutex only marks that we run and is never waited on.
    TFileHandle mutex(::CreateMutexA(nullptr, FALSE, name.c_str()));
    // A copy running elevated (or as another user) made a mutex we may not
    // open: it is there all the same.
    const DWORD error = ::GetLastError();
    heldElsewhere = mutex.Valid() ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
    if (!mutex.Valid() && error == ERROR_INVALID_HANDLE)
        return CreateMarkerFile(name, heldElsewhere);
    if (!mutex.Valid() || heldElsewhere)
        return nullptr;
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(mutex)));
}
