/*
 * Implements TFileHandle over Windows handles; FailureAt reads GetLastError, so it has to run
 * before another system call replaces that error.
 */
#include "platform/core/files/filehandle.h"

#include <windows.h>

TFileHandle::TNative TFileHandle::None()
{
    return INVALID_HANDLE_VALUE;
}

// CreateFileW fails with INVALID_HANDLE_VALUE, CreateMutexA with a null handle.
bool TFileHandle::Valid() const
{
    return FNative != INVALID_HANDLE_VALUE && FNative != nullptr;
}

bool TFileHandle::Close()
{
    const bool closed = !Valid() || ::CloseHandle(FNative);
    // Emptied even after a failed close, so that the destructor does not close the same handle
    // again.
    FNative = None();
    return closed;
}

TFileFailure FailureAt(TFileStep step)
{
    return {step, static_cast<int>(::GetLastError())};
}
