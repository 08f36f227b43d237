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
    heldElsewhere = mutex && ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (!mutex || heldElsewhere) {
        if (mutex)
            ::CloseHandle(mutex); // someone else's
        return nullptr;
    }
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(mutex));
}
