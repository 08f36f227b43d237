#include "platform/core/files/fileservices_posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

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
            bits ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(::time(nullptr))
                ^ attempt;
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
// at all (a file system without locks) may still be in use, and stays. True
// when every one of them is gone.
bool RemoveLeftovers(int dir)
{
    // Read from its start straight from the kernel: a directory stream would
    // first open the folder again and set flags it has already. A folder
    // opened only to reach its files is opened again to be read.
    TFileHandle reopened;
    if (::lseek(dir, 0, SEEK_SET) != 0)
        reopened = TFileHandle(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int listed = reopened.Valid() ? reopened.Get() : dir;
    bool gone = true;
    alignas(dirent64) char entries[16384];
    for (;;) {
        const ssize_t size = ::getdents64(listed, entries, sizeof entries);
        if (size <= 0) {
            gone = gone && size == 0;
            break;
        }
        for (ssize_t at = 0; at < size;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            at += entry->d_reclen;
            if (!IsTempName(entry->d_name))
                continue;
            const TFileHandle file(
                ::openat(dir, entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
            if (file.Valid() && ::flock(file.Get(), LOCK_EX | LOCK_NB) == 0)
                gone = (::unlinkat(dir, entry->d_name, 0) == 0 || errno == ENOENT) && gone;
            else
                gone = gone && (errno == ENOENT || errno == EWOULDBLOCK); // gone meanwhile, or in use
        }
    }
    return gone;
}

// The directory a file is replaced in, opened again from the one walked to so
// that it can be read and flushed. A directory we may write but not read
// still serves, only its flush is lost.
TFileHandle OpenDirectory(int folder)
{
    TFileHandle readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.Valid() ? std::move(readable)
                            : TFileHandle(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The names of a file's extended attributes, its ACL among them
// ("system.posix_acl_access"); none where the file system keeps none.
bool ListAttributes(int fd, std::vector<std::string> &names)
{
    names.clear();
    // A share through FUSE that keeps none answers a listing with EIO, and
    // then every call for seconds; asked for one attribute, it says so.
    struct statfs fs {};
    if (::fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == 0x65735546UL // FUSE
        && ::fgetxattr(fd, "user.pelnax", nullptr, 0) < 0 && errno == ENOTSUP)
        return true;
    for (;;) {
        // Read only when there is something: a second call of size 0 would
        // only ask the size again, never say that one was added meanwhile.
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return size == 0 || errno == ENOTSUP;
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
        if (size <= 0)
            return size == 0 ? std::optional<std::string>("") : std::nullopt;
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

// A path's components, "." and empty ones dropped; a path that ends in a slash
// names a folder, which a final "." keeps.
void PushComponents(std::string_view path, std::deque<AnsiString> &rest)
{
    std::vector<AnsiString> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, slash - at);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        at = slash + 1;
    }
    if (path.ends_with('/') && !parts.empty())
        parts.emplace_back(".");
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

// Following a link gives no more than its owner had when the link is ours,
// or root's, or its owner owns what it leads to: the file, or for a file still
// to be made, its folder.
bool MayFollow(uid_t linkOwner, uid_t reachedOwner)
{
    return linkOwner == ::geteuid() || linkOwner == 0 || linkOwner == reachedOwner;
}

} // namespace

TFileResult ResolveLink(const AnsiString &path, TResolved &resolved)
{
    resolved = TResolved{};
    if (path.empty())
        return TFileFailure{TFileStep::Open, ENOENT};
    std::deque<AnsiString> rest;
    PushComponents(path, rest);
    const auto root = [] { return TFileHandle(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); };
    // The folders walked, as names: what the links lead to.
    bool absolute = path.starts_with('/'), linked = false;
    std::vector<AnsiString> walked;
    // Folders with no link among them, as most are, the kernel walks in one
    // call that refuses any link; only the last name is looked at here. Where
    // it refuses, or a name is "..", the walk goes name by name and judges.
    TFileHandle folder;
    if (rest.size() > 1 && std::find(rest.begin(), rest.end(), "..") == rest.end()) {
        AnsiString folders = absolute ? "/" : "";
        for (std::size_t i = 0; i + 1 < rest.size(); ++i)
            folders.append(rest[i]).append("/");
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        folder = TFileHandle(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, folders.c_str(), &how, sizeof how)));
        if (folder.Valid()) {
            walked.assign(rest.begin(), rest.end() - 1);
            rest.erase(rest.begin(), rest.end() - 1);
        }
    }
    if (!folder.Valid())
        folder = absolute ? root() : TFileHandle(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid())
        return FailureAt(TFileStep::Open);
    // The links being followed, each with its owner, until what it leads to is
    // reached: once only `Rest` components remain.
    struct TFollowed {
        std::size_t Rest;
        uid_t Owner;
    };
    std::vector<TFollowed> followed;
    const auto reached = [&](uid_t owner) {
        for (; !followed.empty() && followed.back().Rest == rest.size(); followed.pop_back())
            resolved.Trusted = resolved.Trusted && MayFollow(followed.back().Owner, owner);
    };
    const auto folderOwner = [&](uid_t &owner) {
        struct stat st {};
        if (::fstat(folder.Get(), &st) != 0)
            return false;
        owner = st.st_uid;
        return true;
    };
    if (rest.empty())
        rest.emplace_back("."); // the root folder itself
    for (int links = 0;;) {
        const AnsiString name = std::move(rest.front());
        rest.pop_front();
        const bool last = rest.empty();
        // A last name that is no link is looked at through its folder: only a
        // link needs a descriptor of its own, to be read as it was looked at.
        struct stat st {};
        const bool looked = last && ::fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && !S_ISLNK(st.st_mode);
        TFileHandle next(looked ? -1 : ::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!looked && !next.Valid()) {
            if (errno != ENOENT)
                return FailureAt(TFileStep::Stat);
            if (!last)
                return TFileFailure{TFileStep::Open, ENOENT}; // a folder that is not there
            uid_t owner = 0;
            if (!folderOwner(owner))
                return FailureAt(TFileStep::Stat);
            resolved.Dangling = !followed.empty() && followed.back().Rest == 0;
            reached(owner);
            resolved.Name = name;
            break;
        }
        if (!looked && ::fstat(next.Get(), &st) != 0)
            return FailureAt(TFileStep::Stat);
        if (S_ISLNK(st.st_mode)) {
            if (++links > 40)
                return TFileFailure{TFileStep::Stat, ELOOP};
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(next.Get(), "", target, sizeof target);
            if (length <= 0 || length == static_cast<ssize_t>(sizeof target))
                return FailureAt(TFileStep::Stat);
            const std::string_view text(target, static_cast<std::size_t>(length));
            followed.push_back({rest.size(), st.st_uid});
            PushComponents(text, rest);
            linked = true;
            if (text.starts_with('/')) {
                folder = root();
                if (!folder.Valid())
                    return FailureAt(TFileStep::Open);
                absolute = true;
                walked.clear();
            }
            // A link to "/" or "." leads to the folder itself.
            if (rest.empty()) {
                rest.emplace_back(".");
            } else if (rest.size() == followed.back().Rest) {
                uid_t owner = 0;
                if (!folderOwner(owner))
                    return FailureAt(TFileStep::Stat);
                reached(owner);
            }
            continue;
        }
        if (last) {
            resolved.Found = st;
            resolved.Exists = true;
            reached(st.st_uid);
            resolved.Name = name;
            break;
        }
        if (!S_ISDIR(st.st_mode))
            return TFileFailure{TFileStep::Stat, ENOTDIR};
        folder = std::move(next);
        if (name == ".." && !walked.empty() && walked.back() != "..")
            walked.pop_back();
        else if (name != ".." || !absolute)
            walked.push_back(name);
        reached(st.st_uid);
    }
    resolved.Folder = std::move(folder);
    if (!linked) {
        resolved.Path = path;
        return {};
    }
    AnsiString named = absolute ? "/" : "";
    for (const AnsiString &part : walked)
        named.append(part).append("/");
    resolved.Path = named + resolved.Name;
    // What it leads to is looked at again by that name: one the system
    // cannot take is a link we cannot follow.
    if (resolved.Path.size() >= PATH_MAX)
        return TFileFailure{TFileStep::Stat, ENAMETOOLONG};
    return {};
}

TFileHandle OpenFileAt(int folder, const AnsiString &name, int flags)
{
    TFileHandle file(::openat(folder, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
    return file.Valid() || errno != EWOULDBLOCK
        ? std::move(file)
        : TFileHandle(::openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666));
}

TFileHandle OpenFile(const AnsiString &path, int flags)
{
    return OpenFileAt(AT_FDCWD, path, flags);
}

bool GiveFolderOwner(int folder, int fd)
{
    struct stat st {};
    if (::geteuid() != 0)
        return true;
    if (::fstat(folder, &st) != 0)
        return false;
    return st.st_uid == 0 || ::fchown(fd, st.st_uid, st.st_gid) == 0;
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
            return TFileFailure{TFileStep::Write, EIO};
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

void ReadExactly(int fd, void *buffer, std::int64_t count)
{
    auto *at = static_cast<std::uint8_t *>(buffer);
    while (count > 0) {
        const ssize_t n = ::read(fd, at, static_cast<size_t>(std::min<std::int64_t>(count, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EReadError();
        at += n;
        count -= n;
    }
}

TFileResult ReachCopyPlace(const AnsiString &dest, const struct stat &source, TResolved &resolved)
{
    // Looked at through its folder, never opened: an open of the source itself
    // would break a lease on it.
    if (const TFileResult found = ResolveLink(dest, resolved); !found.Done())
        return found;
    if (!resolved.Trusted)
        return TFileFailure{TFileStep::Open, EACCES};
    if (!resolved.Exists)
        return {};
    const struct stat &st = resolved.Found;
    if (!S_ISREG(st.st_mode) || (st.st_dev == source.st_dev && st.st_ino == source.st_ino))
        return TFileFailure{TFileStep::Stat};
    if (::faccessat(resolved.Folder.Get(), resolved.Name.c_str(), W_OK, AT_EACCESS) != 0)
        return FailureAt(TFileStep::Open);
    return {};
}

bool MayGiveGroup(gid_t group)
{
    if (::geteuid() == 0 || group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    return count > 0 && ::getgroups(count, groups.data()) == count
        && std::find(groups.begin(), groups.end(), group) != groups.end();
}

namespace {

// The flags a user may set on a file of theirs; the others are the file
// system's own, or keep the file from being written at all.
constexpr int kUserFlags = FS_NOATIME_FL | FS_NODUMP_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL;

bool CarryFlags(int from, int to)
{
    int had = 0, has = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &had) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL; // a file system without them
    had &= kUserFlags;
    if (::ioctl(to, FS_IOC_GETFLAGS, &has) != 0)
        return had == 0;
    const int wanted = (has & ~kUserFlags) | had;
    return wanted == has || ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0;
}

} // namespace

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
    return CarryFlags(from, to) && ::fchmod(to, st.st_mode & 07777) == 0;
}

bool CarryAttributesOrShutGroup(int from, const struct stat &st, int to, bool mayCarry)
{
    return (mayCarry && CarryAttributes(from, st, to)) || ::fchmod(to, st.st_mode & 07777 & ~S_IRWXG) == 0;
}

TFileResult ReplaceByRename(int folder, const AnsiString &name, mode_t mode, const std::function<bool(int)> &prepare,
                            const std::function<TFileResult(int)> &fill,
                            const std::function<bool(int dir, const AnsiString &name)> &mayReplace)
{
    const TFileHandle dir = OpenDirectory(folder);
    if (!dir.Valid())
        return FailureAt(TFileStep::Open);
    const bool leftoversGone = RemoveLeftovers(dir.Get());
    AnsiString temp;
    TFileFailure notCreated{TFileStep::Open};
    TFileHandle out = CreateTempFile(dir.Get(), mode, temp, notCreated);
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
    if (mayReplace && !mayReplace(dir.Get(), name))
        return abandon({TFileStep::Lock});
    // Renamed while still open and locked, so that no one takes it for a
    // leftover; once it is flushed, closing it can lose nothing.
    if (::renameat(dir.Get(), temp.c_str(), dir.Get(), name.c_str()) != 0) {
        // A share renames no file that is open; at worst, closed, another run
        // takes it for a leftover and this rename finds nothing to rename.
        if (errno != EBUSY || !out.Close() || ::renameat(dir.Get(), temp.c_str(), dir.Get(), name.c_str()) != 0)
            return abandon(FailureAt(TFileStep::Rename));
    }
    // Tried once more: the next run may have nothing to write, and so no
    // occasion to remove them.
    if (!leftoversGone)
        RemoveLeftovers(dir.Get());
    // The new name lasts only once the folder is on disk. A folder we could
    // only open to reach its files (O_PATH) cannot be flushed: no failure.
    if (::fsync(dir.Get()) != 0 && errno != EBADF && errno != EINVAL)
        return FailureAt(TFileStep::Sync);
    return {};
}
