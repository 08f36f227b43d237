#include "platform/core/fileutil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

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

constexpr std::string_view kTempPrefix = ".pelnax-", kTempSuffix = ".tmp";
constexpr int kTempDigits = 16; // hexadecimal, of 64 random bits

// Exactly the names CreateTempFile makes: a file of anyone else's that merely
// looks alike is never taken for a leftover of ours.
bool IsTempName(std::string_view name)
{
    if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size() || !name.starts_with(kTempPrefix)
        || !name.ends_with(kTempSuffix))
        return false;
    const std::string_view digits = name.substr(kTempPrefix.size(), kTempDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Each replacement writes a temporary file of its own, so that writers beside
// each other never remove or fill each other's. It is locked while in use; one
// left behind by a run that was killed is no longer locked, and the next
// replacement in its directory removes it. One we cannot look at is of no use
// and goes at once.
TFileHandle CreateTempFile(int dir, mode_t mode, AnsiString &name, TFileFailure &failure)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t bits = 0;
        if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
            bits ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(::time(nullptr)) ^ attempt;
        char digits[kTempDigits + 1];
        std::snprintf(digits, sizeof digits, "%0*llx", kTempDigits, static_cast<unsigned long long>(bits));
        const AnsiString temp = AnsiString(kTempPrefix) + digits + AnsiString(kTempSuffix);
        TFileHandle file(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!file.Valid() && errno == EEXIST)
            continue;
        if (!file.Valid()) {
            failure = FailureAt(TFileStep::Open);
            return file;
        }
        // Between its making and its locking another writer may have taken it
        // for a leftover and removed it; then it is no longer ours to use.
        struct stat st {};
        while (::flock(file.Get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::fstat(file.Get(), &st) != 0) {
            failure = FailureAt(TFileStep::Stat);
            ::unlinkat(dir, temp.c_str(), 0);
            return TFileHandle();
        }
        if (st.st_nlink > 0) {
            name = temp;
            return file;
        }
    }
    failure = {TFileStep::Open, EEXIST};
    return TFileHandle();
}

// Temporary files that no writer holds any longer. One that cannot be locked
// at all (a file system without locks) may still be in use, and stays.
void RemoveLeftovers(int dir)
{
    DIR *entries = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries)
        return;
    while (const dirent *entry = ::readdir(entries)) {
        if (!IsTempName(entry->d_name))
            continue;
        const TFileHandle file(
            ::openat(dir, entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
        if (file.Valid() && ::flock(file.Get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dir, entry->d_name, 0);
    }
    ::closedir(entries);
}

// The file a path names, a symbolic link followed so that the file it names
// is replaced, not the link. Nothing when the path cannot be looked at or is a
// link that cannot be read or followed: taken for a file of its own, the link
// itself would be replaced. A link to nothing is written through (`dangling`).
struct Resolved {
    AnsiString path;
    bool dangling = false;
};

std::optional<Resolved> ResolveLink(const AnsiString &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::optional(Resolved {path}) : std::nullopt;
    if (!S_ISLNK(st.st_mode))
        return Resolved {path};
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return Resolved {resolved};
    if (errno == ENOENT && ::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return Resolved {path, true};
    return std::nullopt;
}

TFileResult WriteAll(int fd, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FailureAt(TFileStep::Write);
        if (n == 0)
            return TFileFailure {TFileStep::Write, EIO};
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// A copy_file_range that fails with EXDEV, EINVAL, ENOSYS or EOPNOTSUPP tells
// that the kernel cannot copy between these files; it is done by hand then.
TFileResult CopyAll(int from, int to)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0)
            return {};
        if (n > 0 || errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return FailureAt(TFileStep::Write);
        break;
    }
    static constexpr std::size_t kChunk = 1 << 20;
    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kChunk]);
    if (!buffer)
        return TFileFailure {TFileStep::Read, ENOMEM};
    for (;;) {
        const ssize_t n = ::read(from, buffer.get(), kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FailureAt(TFileStep::Read);
        if (n == 0)
            return {};
        if (const TFileResult written = WriteAll(to, buffer.get(), static_cast<std::size_t>(n)); !written.Done())
            return written;
    }
}

// The directory a file is replaced in. A directory we may write but not read
// still serves, only its flush is lost.
TFileHandle OpenDirectory(const AnsiString &dir)
{
    TFileHandle readable(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.Valid() ? std::move(readable) : TFileHandle(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The names of a file's extended attributes, its ACL among them
// ("system.posix_acl_access"); none where the file system keeps none.
bool ListAttributes(int fd, std::vector<std::string> &names)
{
    names.clear();
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t listed = ::flistxattr(fd, list.data(), list.size());
        if (listed < 0 && errno == ERANGE)
            continue; // one was added meanwhile
        if (listed < 0)
            return false;
        for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
            const std::size_t end = list.find('\0', at);
            names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return true;
    }
}

// Nothing when the file has no such attribute or it cannot be read.
std::optional<std::string> AttributeValue(int fd, const std::string &name)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return std::nullopt;
        value.resize(static_cast<std::size_t>(got));
        return value;
    }
}

// Gives the new file `to` the group, the extended attributes and the
// permission bits of `from`, in that order: a change of group clears the
// set-ID bits, and an ACL sets the group bits from its mask. What the new file
// got from its folder (a default ACL) and the old one lacks goes, for it would
// let others in. False when any of it cannot be carried over.
// Whether a file of ours may be given `group`: root may give any, others
// only one they are a member of.
bool MayGiveGroup(gid_t group)
{
    if (::geteuid() == 0 || group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    return count > 0 && ::getgroups(count, groups.data()) == count
        && std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool CarryAttributes(int from, const struct stat &st, int to)
{
    if (::fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0)
        return false;
    std::vector<std::string> names, present;
    if (!ListAttributes(from, names) || !ListAttributes(to, present))
        return false;
    for (const std::string &name : present)
        if (std::find(names.begin(), names.end(), name) == names.end() && ::fremovexattr(to, name.c_str()) != 0)
            return false;
    for (const std::string &name : names) {
        const std::optional<std::string> value = AttributeValue(from, name);
        if (!value)
            return false;
        // One that is already the same (a security label) is left alone: setting it may be refused.
        if (AttributeValue(to, name) != value && ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    return ::fchmod(to, st.st_mode & 07777) == 0;
}

// Whether another process has the file open is known for sure only while we
// hold a write lease on it: the kernel grants one only when no other open file
// refers to it, and breaks it as soon as one is opened. It needs the file to
// be ours and a file system that has leases; without one nothing is known.
// The break is announced by a signal: SIGURG, which is ignored unless asked
// for, in place of SIGIO, which would end the process.
class WriteLease {
public:
    explicit WriteLease(int fd)
        : fd(fd), held(::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
    {
    }
    // Kept, it would hold back everyone else's opening of the file.
    ~WriteLease()
    {
        if (held)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    WriteLease(const WriteLease &) = delete;
    WriteLease &operator=(const WriteLease &) = delete;
    bool Held() const { return held; }
    // No one has opened the file since the lease was taken.
    bool Unbroken() const { return held && ::fcntl(fd, F_GETLEASE) == F_WRLCK; }

private:
    int fd;
    const bool held;
};

// Fills a fresh temporary file beside `target` and renames it over the target,
// made with `mode` and given what `prepare` gives it before it holds any of
// the data (a Carry failure when it cannot). On failure the temporary file is
// gone and the target untouched. With a `lease` on the target, a target that
// another process has opened meanwhile is not renamed over (a Lock failure
// without an error). Names are taken relative to the directory, so that a
// path close to PATH_MAX still has room for the temporary name.
template <class Prepare, class Fill>
TFileResult ReplaceByRename(const AnsiString &target, mode_t mode, Prepare prepare, Fill fill,
                            const WriteLease *lease = nullptr)
{
    const TFileHandle dir = OpenDirectory(DirName(target));
    if (!dir.Valid())
        return FailureAt(TFileStep::Open);
    const AnsiString name = BaseName(target);
    RemoveLeftovers(dir.Get());
    AnsiString temp;
    TFileFailure notCreated {TFileStep::Open};
    const TFileHandle out = CreateTempFile(dir.Get(), mode, temp, notCreated);
    if (!out.Valid())
        return notCreated;
    const auto abandon = [&](TFileFailure why) {
        ::unlinkat(dir.Get(), temp.c_str(), 0);
        return why;
    };
    if (!prepare(out.Get()))
        return abandon(FailureAt(TFileStep::Carry));
    if (const TFileResult filled = fill(out.Get()); !filled.Done())
        return abandon(filled.Failure());
    if (::fsync(out.Get()) != 0)
        return abandon(FailureAt(TFileStep::Sync));
    if (lease && !lease->Unbroken())
        return abandon({TFileStep::Lock});
    // Renamed while still open and locked, so that no one takes it for a
    // leftover; once it is flushed, closing it can lose nothing.
    if (::renameat(dir.Get(), temp.c_str(), dir.Get(), name.c_str()) != 0)
        return abandon(FailureAt(TFileStep::Rename));
    ::fsync(dir.Get());
    return {};
}

// Rewrites the open file, `old` bytes long, from its start; cut to the new
// length only once the new bytes are over the old, so that a write cut short
// never leaves a shorter file. A file no longer than the new content needs no
// cut. A text shorter than the old one is first padded with line ends to the
// old length.
TFileResult WriteInPlace(int fd, std::size_t old, const std::uint8_t *bytes, std::size_t size, bool text)
{
    const bool cut = size < old;
    if (cut && text) {
        // In one write, so that it is never cut between the text and its padding.
        std::string padded(reinterpret_cast<const char *>(bytes), size);
        padded.resize(old, '\n');
        if (const TFileResult written = WriteAll(fd, reinterpret_cast<const std::uint8_t *>(padded.data()), old);
            !written.Done())
            return written;
        if (::fsync(fd) != 0)
            return FailureAt(TFileStep::Sync);
    } else if (const TFileResult written = WriteAll(fd, bytes, size); !written.Done()) {
        return written;
    }
    if (cut && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return FailureAt(TFileStep::Truncate);
    if (::fsync(fd) != 0)
        return FailureAt(TFileStep::Sync);
    return {};
}

// Opens without blocking on a FIFO or a device. Only a lease that another
// writer holds on a file (see WriteLease) is waited for: a nonblocking open
// fails then, and the kernel has the lease given up at once.
TFileHandle OpenFile(const AnsiString &path, int flags)
{
    TFileHandle file(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
    return file.Valid() || errno != EWOULDBLOCK ? std::move(file)
                                                : TFileHandle(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666));
}

TFileResult ReplaceFile(const AnsiString &path, const std::uint8_t *bytes, std::size_t size, bool text)
{
    const auto fill = [&](int fd) { return WriteAll(fd, bytes, size); };
    // Another writer may rename a new file over it between our looking at it
    // and our opening it; the file opened has no name then, and is looked up again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::optional<Resolved> resolved = ResolveLink(path);
        if (!resolved)
            return FailureAt(TFileStep::Stat);
        const AnsiString &target = resolved->path;
        struct stat st {};
        const bool exists = ::stat(target.c_str(), &st) == 0;
        // What cannot be looked at is not taken for a new file: its bits, links
        // and owner would go unchecked.
        if (!exists && errno != ENOENT)
            return FailureAt(TFileStep::Stat);
        if (exists && !S_ISREG(st.st_mode))
            return TFileFailure {TFileStep::Stat};

        if (!exists && !resolved->dangling)
            return ReplaceByRename(target, 0666, [](int) { return true; }, fill);

        // Renaming over a write-protected file would succeed, so ask first.
        TFileHandle file = OpenFile(target, O_WRONLY | O_CREAT);
        if (!file.Valid())
            return FailureAt(TFileStep::Open);
        if (::fstat(file.Get(), &st) != 0)
            return FailureAt(TFileStep::Stat);
        if (!S_ISREG(st.st_mode))
            return TFileFailure {TFileStep::Stat};
        if (st.st_nlink == 0)
            continue;
        // A new file could not keep a group we are not in: no need to make one.
        const bool inPlace = resolved->dangling || st.st_nlink > 1 || st.st_uid != ::geteuid()
            || !MayGiveGroup(st.st_gid) || ::access(DirName(target).c_str(), W_OK | X_OK) != 0;
        if (!inPlace) {
            // A process that holds the file open (the game) would go on with
            // a file that has no name any more: it is written in place then,
            // as it is when what the old file has cannot be carried over.
            WriteLease lease(file.Get());
            if (lease.Held()) {
                const auto carry = [&](int fd) { return CarryAttributes(file.Get(), st, fd); };
                const TFileResult renamed = ReplaceByRename(target, 0600, carry, fill, &lease);
                if (renamed.Done()
                    || (renamed.Failure().Step != TFileStep::Carry && renamed.Failure().Step != TFileStep::Lock))
                    return renamed;
            }
        }
        if (const TFileResult written = WriteInPlace(file.Get(), static_cast<std::size_t>(st.st_size), bytes, size, text);
            !written.Done())
            return written;
        if (!file.Close())
            return FailureAt(TFileStep::Close);
        return {};
    }
    return TFileFailure {TFileStep::Open};
}

} // namespace

TFileResult TryReplaceFileContent(const AnsiString &path, const void *data, std::size_t size)
{
    return ReplaceFile(path, static_cast<const std::uint8_t *>(data), size, false);
}

void ReplaceFileContent(const AnsiString &path, const void *data, std::size_t size)
{
    if (const TFileResult replaced = TryReplaceFileContent(path, data, size); !replaced.Done())
        RaiseFileFailure(replaced.Failure(), path);
}

void ReplaceTextFile(const AnsiString &path, std::string_view text)
{
    const TFileResult replaced = ReplaceFile(path, reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), true);
    if (!replaced.Done())
        RaiseFileFailure(replaced.Failure(), path);
}

TFileResult TryCopyFileReplacing(const AnsiString &source, const AnsiString &dest)
{
    const TFileHandle in = OpenFile(source, O_RDONLY);
    if (!in.Valid())
        return FailureAt(TFileStep::Open);
    struct stat src {};
    if (::fstat(in.Get(), &src) != 0)
        return FailureAt(TFileStep::Stat);
    if (!S_ISREG(src.st_mode))
        return TFileFailure {TFileStep::Stat};
    const std::optional<Resolved> resolved = ResolveLink(dest);
    if (!resolved)
        return FailureAt(TFileStep::Stat);
    const AnsiString &target = resolved->path;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return TFileFailure {TFileStep::Stat};
        // A write-protected backup is refused, as the system's copy refuses it.
        if (!OpenFile(target, O_WRONLY).Valid())
            return FailureAt(TFileStep::Open);
    }
    // A copy that cannot take the source's group would grant its rights to
    // ours or the folder's: then no group gets any.
    const auto carry = [&](int fd) {
        return CarryAttributes(in.Get(), src, fd) || ::fchmod(fd, src.st_mode & 07777 & ~S_IRWXG) == 0;
    };
    return ReplaceByRename(target, 0600, carry, [&](int fd) { return CopyAll(in.Get(), fd); });
}

bool CopyFileReplacing(const AnsiString &source, const AnsiString &dest)
{
    return TryCopyFileReplacing(source, dest).Done();
}

bool CanRewrite(const AnsiString &path)
{
    // Opened and closed at once, without a byte written: the save itself
    // holds no open descriptor of ours, which would keep its lease away.
    return OpenFile(path, O_WRONLY).Valid() || errno == ENOENT;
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

bool SameFile(const AnsiString &a, const AnsiString &b)
{
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}
