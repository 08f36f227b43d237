#include "platform/core/namedmutex.h"

#include <windows.h>

AnsiString TNamedMutex::PathOf(const AnsiString &name)
{
    return name;
}

TNamedMutex::~TNamedMutex()
{
    ::CloseHandle(FHandle);
}

std::unique_ptr<TNamedMutex> TNamedMutex::Open(const AnsiString &name)
{
    HANDLE mutex = ::OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str());
    return mutex ? std::unique_ptr<TNamedMutex>(new TNamedMutex(mutex)) : nullptr;
}

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const AnsiString &name)
{
    // Not owned: the mutex only marks that we run and is never waited on.
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (!mutex)
        return nullptr;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex); // someone else's
        return nullptr;
    }
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(mutex));
}
