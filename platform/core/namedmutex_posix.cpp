#include "platform/core/namedmutex.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// $XDG_RUNTIME_DIR, else a directory of our own that only this user can enter.
AnsiString RuntimeDir()
{
    if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/')
        return xdg;
    AnsiString dir = "/tmp/pelnax-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

TFileHandle OpenMarker(const AnsiString &name)
{
    const AnsiString path = TNamedMutex::PathOf(name);
    if (path.empty())
        return TFileHandle();
    return TFileHandle(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

} // namespace

AnsiString TNamedMutex::PathOf(const AnsiString &name)
{
    const AnsiString dir = RuntimeDir();
    return dir.empty() ? AnsiString() : dir + "/" + name;
}

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const AnsiString &name, bool &heldElsewhere)
{
    heldElsewhere = false;
    TFileHandle marker = OpenMarker(name);
    if (!marker.Valid())
        return nullptr;
    if (::flock(marker.Get(), LOCK_EX | LOCK_NB) != 0) {
        heldElsewhere = errno == EWOULDBLOCK;
        return nullptr;
    }
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(marker)));
}
