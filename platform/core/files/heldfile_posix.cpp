#include "platform/core/files/heldfile_posix.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/core/files/fileservices_posix.h"

namespace {

// File systems of this machine's own, whose leases the kernel grants against
// every opener of the file and whose pages in our cache are the file's. FUSE
// grants a lease but sees only the openers that come through this mount (not
// the game's, through the path behind it, nor another machine's), and its
// cached pages may be older than the file; so do overlay, network and cluster
// file systems: there only content, read from the file system, tells.
bool IsLocal(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
    case 0x3153464AUL: // jfs
    case 0x52654973UL: // reiserfs
    case 0xCA451A4EUL: // bcachefs
        return true;
    default: return false;
    }
}

std::int64_t Nanoseconds(const timespec &time)
{
    return std::int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

TFileState StateOf(const struct stat &st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
            Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// Reads exactly `count` bytes at `at`; fewer only where the file ends.
std::optional<std::int64_t> ReadAt(int fd, std::uint8_t *buffer, std::int64_t count, std::int64_t at)
{
    std::int64_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, buffer + got, static_cast<size_t>(count - got), at + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

} // namespace

void THeldFile::TSystemOpen::Open(const AnsiString &path)
{
    FLease.Release();
    FFile.Close();
    FPath = path;
    FChanged = false;
    TResolved resolved;
    if (!ResolveLink(path, resolved).Done() || !resolved.Exists)
        throw EFOpenError(path);
    FTarget = resolved.Path;
    // Through a link that leads where its owner may not write, the save is
    // read, never written: it is not writable then.
    const int folder = resolved.Folder.Get();
    TFileHandle file = resolved.Trusted ? OpenFileAt(folder, resolved.Name, O_RDWR | O_NOFOLLOW) : TFileHandle();
    FWritable = file.Valid();
    if (!FWritable && (!resolved.Trusted || errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        file = OpenFileAt(folder, resolved.Name, O_RDONLY | O_NOFOLLOW);
    if (!file.Valid())
        throw EFOpenError(path);
    // Taken before the first byte is read: granted only while no one else
    // has the file open, broken at anyone's open.
    if (FWritable)
        FLease = TWriteLease(file.Get());
    FFile = std::move(file);
    FLocal = IsLocal(FFile.Get());
    // The file whose owner its links were judged by, not one put in its place since.
    struct stat st {
    }, in{};
    if (::fstat(FFile.Get(), &st) != 0 || !S_ISREG(st.st_mode) || !StateOf(st).SameFile(StateOf(resolved.Found))
        || ::fstat(folder, &in) != 0) {
        FLease.Release();
        FFile.Close();
        throw EFOpenError(path);
    }
    FState = StateOf(st);
    FFolder = StateOf(in);
}

bool THeldFile::TSystemOpen::LeaseUnbroken() const
{
    return FLocal && FLease.Unbroken();
}

TFileResult THeldFile::TSystemOpen::StillNamed()
{
    // A name gone was renamed or removed; one that names another file was
    // replaced; a look that fails cannot tell.
    const auto named = [&](const AnsiString &name, bool follow) -> TFileResult {
        struct stat st {};
        if ((follow ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st)) != 0)
            return errno == ENOENT || errno == ENOTDIR ? Changed() : FailureAt(TFileStep::Stat);
        if (!StateOf(st).SameFile(FState))
            return Changed();
        return {};
    };
    if (const TFileResult chosen = named(FPath, true); !chosen.Done())
        return chosen;
    return FTarget == FPath ? TFileResult() : named(FTarget, false);
}

TFileResult THeldFile::TSystemOpen::Compare(const TFileChange &change)
{
    if (FChanged)
        return Changed();
    struct stat st {};
    if (::fstat(FFile.Get(), &st) != 0)
        return FailureAt(TFileStep::Stat);
    if (StateOf(st) != FState || FLease.BrokenForWriting())
        return Changed();
    if (const TFileResult named = StillNamed(); !named.Done())
        return named;
    if (LeaseUnbroken())
        return {};
    const int fd = FFile.Get();
    // A FUSE or network file system's pages in our cache may be older than
    // the file behind them: read from the file system itself.
    if (!FLocal)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    switch (CompareWithRead(change, [fd](std::uint8_t *buffer, std::int64_t count, std::int64_t at) {
        return ReadAt(fd, buffer, count, at);
    })) {
    case TComparison::Same: return {};
    case TComparison::Differs: return Changed();
    case TComparison::Failed: break;
    }
    return FailureAt(TFileStep::Read);
}

void THeldFile::TSystemOpen::ReadBuffer(void *buffer, std::int64_t count)
{
    ReadExactly(FFile.Get(), buffer, count);
}

TFileResult THeldFile::TSystemOpen::StillHolds(std::span<const std::uint8_t> content)
{
    if (static_cast<std::int64_t>(content.size()) != FState.Size)
        return Changed();
    return Compare({content, FState.Size, 0, 0, {}});
}

TFileResult THeldFile::TSystemOpen::WriteChange(const TFileChange &change)
{
    if (!FWritable)
        return TFileFailure{TFileStep::Open, EACCES};
    if (change.ReadSize != FState.Size)
        return Changed();
    // Kept from the look to the flush: another program's open then waits for
    // our four bytes to be on disk, and writes after them.
    FLease.Keep(true);
    TFileResult written = Compare(change);
    const std::uint8_t *bytes = change.Content.data() + change.At;
    const auto count = static_cast<std::size_t>(change.Count);
    if (written.Done()) {
        for (std::size_t done = 0; done < count && written.Done();) {
            const ssize_t n = ::pwrite(FFile.Get(), bytes + done, count - done, change.At + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                written = n < 0 ? FailureAt(TFileStep::Write) : TFileFailure{TFileStep::Write, EIO};
            else
                done += static_cast<std::size_t>(n);
        }
    }
    if (written.Done() && ::fdatasync(FFile.Get()) != 0)
        written = FailureAt(TFileStep::Sync);
    FLease.Release();
    if (!written.Done())
        return written;
    // What the file system gives back, not the kernel's cache of what we
    // wrote: a FUSE file system may have dropped it and still said done. (Only
    // whole pages are dropped.)
    if (!FLocal) {
        const off_t page = ::sysconf(_SC_PAGESIZE), first = change.At / page * page;
        ::posix_fadvise(FFile.Get(), first, (change.At + change.Count + page - 1) / page * page - first,
                        POSIX_FADV_DONTNEED);
    }
    std::string back(count, '\0');
    const std::optional<std::int64_t> got = ReadAt(FFile.Get(), reinterpret_cast<std::uint8_t *>(back.data()),
                                                   change.Count, change.At);
    if (!got)
        return FailureAt(TFileStep::Read);
    if (*got != change.Count || std::memcmp(back.data(), bytes, count) != 0)
        return TFileFailure{TFileStep::Write, EIO};
    if (const TFileResult named = StillNamed(); !named.Done())
        return named;
    if (!FFile.Close())
        return FailureAt(TFileStep::Close);
    return {};
}

namespace {

// A file system that keeps no owner, attributes or modes of its own (FAT,
// SMB, through FUSE) says so by these; a FUSE or network one may say EIO.
bool KeepsNoneOfThem(int error, int fd)
{
    if (error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY)
        return true;
    return error == EIO && !IsLocal(fd);
}

} // namespace

TFileResult THeldFile::TSystemOpen::WriteCopy(const AnsiString &dest, std::span<const std::uint8_t> content)
{
    struct stat held {};
    if (!FFile.Valid() || ::fstat(FFile.Get(), &held) != 0)
        return FailureAt(TFileStep::Stat);
    TResolved resolved;
    if (const TFileResult reached = ReachCopyPlace(dest, held, resolved); !reached.Done())
        return reached;
    const int folder = resolved.Folder.Get();
    struct stat in {};
    if (::fstat(folder, &in) != 0)
        return FailureAt(TFileStep::Stat);
    // Root's backup of a player's save is the player's, who could not replace
    // it otherwise; kept in another folder, it is that folder's owner's, for
    // the save's owner may have no say there.
    const bool besideTheSave = StateOf(in).SameFile(FFolder);
    const auto carry = [&](int fd) {
        const bool owned = ::geteuid() != 0
            || (besideTheSave ? held.st_uid == 0 || ::fchown(fd, held.st_uid, static_cast<gid_t>(-1)) == 0
                              : GiveFolderOwner(folder, fd));
        if (CarryAttributesOrShutGroup(FFile.Get(), held, fd, owned))
            return true;
        struct stat made {};
        return KeepsNoneOfThem(errno, fd) && ::fstat(fd, &made) == 0 && (made.st_mode & 07777 & ~held.st_mode) == 0;
    };
    const auto fill = [&](int fd) { return WriteAll(fd, content.data(), content.size()); };
    // Whatever was renamed meanwhile, nothing goes over the save itself; and
    // a save that changed while it was read has no backup that is true.
    TFileResult holds;
    const auto mayReplace = [&](int dir, const AnsiString &name) {
        struct stat there {};
        const bool notTheSave = ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0
            ? there.st_dev != held.st_dev || there.st_ino != held.st_ino
            : errno == ENOENT;
        holds = StillHolds(content);
        return notTheSave && holds.Done();
    };
    const TFileResult written = ReplaceByRename(folder, resolved.Name, 0600, carry, fill, mayReplace);
    if (!written.Done() && written.Failure().Step == TFileStep::Lock && !holds.Done())
        return holds;
    return written;
}

std::unique_ptr<THeldFile::TOpen> THeldFile::NewOpen()
{
    return std::make_unique<TSystemOpen>();
}
