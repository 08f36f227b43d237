/*
 * Implements TFileHandle over POSIX descriptors, with -1 as the empty one, and has FailureAt
 * capture errno.
 */
#include "platform/core/files/filehandle.h"

#include <cerrno>
#include <unistd.h>

TFileHandle::TNative TFileHandle::None()
{
    return -1;
}

bool TFileHandle::Valid() const
{
    return FNative >= 0;
}

bool TFileHandle::Close()
{
    const bool closed = !Valid() || ::close(FNative) == 0;
    FNative = None();
    return closed;
}

TFileFailure FailureAt(TFileStep step)
{
    return {step, errno};
}
