#include "platform/core/fileutil.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileHandle {
public:
    explicit FileHandle(int fd) : fd(fd) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    bool Close()
    {
        const bool ok = fd < 0 || ::close(fd) == 0;
        fd = -1;
        return ok;
    }
    int fd;
};

AnsiString DirName(const AnsiString &path)
{
    const auto slash = path.rfind('/');
    if (slash == AnsiString::npos)
        return ".";
    return slash == 0 ? AnsiString("/") : path.substr(0, slash);
}

AnsiString BaseName(const AnsiString &path)
{
    return path.substr(path.rfind('/') + 1);
}

constexpr char kTempPrefix[] = ".pelnax-";
constexpr char kTempSuffix[] = ".tmp";

// Each replacement writes a temporary file of its own, so that writers beside
// each other never remove or fill each other's. It is locked while in use; one
// left behind by a run that was killed is no longer locked, and the next
// replacement in its directory removes it.
int CreateTempFile(int dir, AnsiString &name)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t bits = 0;
        if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
            bits ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(::time(nullptr)) ^ attempt;
        char temp[48];
        std::snprintf(temp, sizeof temp, "%s%016llx%s", kTempPrefix, static_cast<unsigned long long>(bits), kTempSuffix);
        const int fd = ::openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        // Between its making and its locking another writer may have taken it
        // for a leftover and removed it; then it is no longer ours to use.
        struct stat st {};
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            name = temp;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Temporary files that no writer holds any longer. One that cannot be locked
// at all (a file system without locks) may still be in use, and stays.
void RemoveLeftovers(int dir)
{
    DIR *entries = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries)
        return;
    while (const dirent *entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix))
            continue;
        const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dir, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(entries);
}

// A symbolic link is followed so that the file it names is replaced, not the link.
AnsiString ResolveLink(const AnsiString &path)
{
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? AnsiString(resolved) : path;
}

bool WriteAll(int fd, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CopyAll(int from, int to)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break; // the kernel cannot copy between these files: do it by hand
    }
    static constexpr std::size_t kChunk = 1 << 20;
    auto *buffer = static_cast<std::uint8_t *>(std::malloc(kChunk));
    if (!buffer)
        return false;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(from, buffer, kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(to, buffer, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    std::free(buffer);
    return ok;
}

// The directory a file is replaced in. A directory we may write but not read
// still serves, only its flush is lost.
int OpenDirectory(const AnsiString &dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

enum class Replaced { Done, NotCreated, NotWritten };

// Fills a fresh temporary file beside `target` and renames it over the target.
// On failure the temporary file is gone and the target untouched. Names are
// taken relative to the directory, so that a path close to PATH_MAX still has
// room for the temporary name.
template <class Fill>
Replaced ReplaceByRename(const AnsiString &target, const struct stat *keep, Fill fill)
{
    FileHandle dir(OpenDirectory(DirName(target)));
    if (dir.fd < 0)
        return Replaced::NotCreated;
    const AnsiString name = BaseName(target);
    RemoveLeftovers(dir.fd);
    AnsiString temp;
    FileHandle out(CreateTempFile(dir.fd, temp));
    if (out.fd < 0)
        return Replaced::NotCreated;
    if (keep) {
        if (::fchmod(out.fd, keep->st_mode & 07777) != 0) {
            ::unlinkat(dir.fd, temp.c_str(), 0);
            return Replaced::NotCreated;
        }
        if (keep->st_gid != ::getegid())
            (void)::fchown(out.fd, static_cast<uid_t>(-1), keep->st_gid);
    }
    // Renamed while still open and locked, so that no one takes it for a
    // leftover; once it is flushed, closing it can lose nothing.
    const bool written = fill(out.fd) && ::fsync(out.fd) == 0
        && ::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) == 0;
    if (!written) {
        ::unlinkat(dir.fd, temp.c_str(), 0);
        return Replaced::NotWritten;
    }
    ::fsync(dir.fd);
    return Replaced::Done;
}

} // namespace

void ReplaceFileContent(const AnsiString &path, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    const AnsiString target = ResolveLink(path);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // What cannot be looked at is not taken for a new file: its bits, links
    // and owner would go unchecked.
    if (exists ? !S_ISREG(st.st_mode) : errno != ENOENT)
        throw EFCreateError(path);

    struct stat lst {};
    const bool danglingLink = !exists && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (exists || danglingLink) {
        // Renaming over a write-protected file would succeed, so ask first.
        FileHandle file(::open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
        if (file.fd < 0)
            throw EFCreateError(path);
        const bool inPlace = danglingLink || st.st_nlink > 1 || st.st_uid != ::geteuid()
            || ::access(DirName(target).c_str(), W_OK | X_OK) != 0;
        if (inPlace) {
            // Cut to length only once the new bytes are over the old: a write cut
            // short leaves the new bytes before the old ones, never a shorter file.
            if (!WriteAll(file.fd, bytes, size) || ::ftruncate(file.fd, static_cast<off_t>(size)) != 0
                || ::fsync(file.fd) != 0 || !file.Close())
                throw EWriteError();
            return;
        }
    }

    switch (ReplaceByRename(target, exists ? &st : nullptr, [&](int fd) { return WriteAll(fd, bytes, size); })) {
    case Replaced::Done: return;
    case Replaced::NotCreated: throw EFCreateError(path);
    case Replaced::NotWritten: throw EWriteError();
    }
}

bool CopyFileReplacing(const AnsiString &source, const AnsiString &dest)
{
    FileHandle in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat src {};
    if (in.fd < 0 || ::fstat(in.fd, &src) != 0 || !S_ISREG(src.st_mode))
        return false;
    const AnsiString target = ResolveLink(dest);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return false;
        // A write-protected backup is refused, as the system's copy refuses it.
        FileHandle probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (probe.fd < 0)
            return false;
    }
    return ReplaceByRename(target, &src, [&](int fd) { return CopyAll(in.fd, fd); }) == Replaced::Done;
}

bool FileExists(const AnsiString &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool RemoveFile(const AnsiString &path)
{
    return ::unlink(path.c_str()) == 0;
}
