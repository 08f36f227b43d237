#pragma once
// A per-user named marker that tells whether another process holds it. On
// Windows it is the named kernel mutex; on POSIX an exclusive lock on a file in
// the user's runtime directory. Either way the kernel drops it when its holder
// ends, however it ends.

#include <memory>

#include "platform/core/files/filehandle.h"
#include "platform/core/sysutils.h"

class TNamedMutex {
public:
    // Takes the marker for this process, for as long as the handle lives. One
    // step both finds it held and takes it, so of two processes that start at
    // the same instant only one gets it. Null when it was not taken:
    // `heldElsewhere` then says whether another process holds it, or it could
    // not be made at all.
    static std::unique_ptr<TNamedMutex> Create(const AnsiString &name, bool &heldElsewhere);

    // Where the marker of that name lives: its file, or on Windows the name of
    // the kernel object.
    static AnsiString PathOf(const AnsiString &name);

private:
#ifdef _WIN32
    static std::unique_ptr<TNamedMutex> CreateMarkerFile(const AnsiString &name, bool &heldElsewhere);
#endif
    explicit TNamedMutex(TFileHandle handle) : FHandle(std::move(handle)) {}
    TFileHandle FHandle; // the open marker file, on Windows the mutex
};
