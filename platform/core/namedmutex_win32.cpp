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

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const AnsiString &name, bool &heldElsewhere)
{
    // Not owned: the mutex only marks that we run and is never waited on.
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
    // A copy running elevated (or as another user) made a mutex we may not
    // open: it is there all the same.
    const DWORD error = ::GetLastError();
    heldElsewhere = mutex ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
    if (!mutex || heldElsewhere) {
        if (mutex)
            ::CloseHandle(mutex); // someone else's
        return nullptr;
    }
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(mutex));
}
