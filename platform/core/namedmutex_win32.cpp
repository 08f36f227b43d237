#include "platform/core/namedmutex.h"

#include <windows.h>

AnsiString TNamedMutex::PathOf(const AnsiString &name)
{
    return name;
}

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const AnsiString &name, bool &heldElsewhere)
{
    // Not owned: the mutex only marks that we run and is never waited on.
    TFileHandle mutex(::CreateMutexA(nullptr, FALSE, name.c_str()));
    // A copy running elevated (or as another user) made a mutex we may not
    // open: it is there all the same.
    const DWORD error = ::GetLastError();
    heldElsewhere = mutex.Valid() ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
    if (!mutex.Valid() || heldElsewhere)
        return nullptr;
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(mutex)));
}
