#include "platform/core/fileutil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/fileutil_posix.h"

namespace {

// A text that grows in place takes its room past the old end first, so that a
// full disk fails before any old byte changes: reserved where the file system
// can, else filled with line ends, which the text's reader skips. Room had only
// in part is given back.
TFileResult TakeRoom(int fd, std::size_t old, std::size_t size)
{
    const auto end = static_cast<off_t>(old);
    const int reserved = ::posix_fallocate(fd, end, static_cast<off_t>(size - old));
    if (reserved == 0)
        return {};
    TFileResult taken = TFileFailure {TFileStep::Write, reserved};
    if (reserved == EOPNOTSUPP || reserved == EINVAL) {
        const std::string lineEnds(size - old, '\n');
        taken = ::lseek(fd, end, SEEK_SET) == end
            ? WriteAll(fd, reinterpret_cast<const std::uint8_t *>(lineEnds.data()), lineEnds.size())
            : FailureAt(TFileStep::Write);
        // The text goes from the start.
        if (::lseek(fd, 0, SEEK_SET) != 0 && taken.Done())
            taken = FailureAt(TFileStep::Write);
        if (taken.Done())
            return {};
    }
    // Should this fail too, what stays past the old text is blank to its reader.
    [[maybe_unused]] const int givenBack = ::ftruncate(fd, end);
    return taken;
}

// Rewrites the open file, `old` bytes long, from its start; cut to the new
// length only once the new bytes are over the old, so that a write cut short
// never leaves a shorter file. A file no longer than the new content needs no
// cut. A text shorter than the old one is first padded with line ends to the
// old length; one longer takes its room first.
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
        // Every value is on disk now, and the padding is harmless: the cut only
        // tidies, and the next write of this length tries it again.
        if (::ftruncate(fd, static_cast<off_t>(size)) == 0)
            ::fsync(fd);
        return {};
    }
    if (text && size > old)
        if (const TFileResult room = TakeRoom(fd, old, size); !room.Done())
            return room;
    if (const TFileResult written = WriteAll(fd, bytes, size); !written.Done())
        return written;
    if (cut && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return FailureAt(TFileStep::Truncate);
    if (::fsync(fd) != 0)
        return FailureAt(TFileStep::Sync);
    return {};
}

TFileResult ReplaceFile(const AnsiString &path, const std::uint8_t *bytes, std::size_t size, bool text)
{
    const auto fill = [&](int fd) { return WriteAll(fd, bytes, size); };
    // Another writer may rename a new file over it between our looking at it
    // and our opening it; the file opened has no name then, and is looked up again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::optional<TResolved> resolved = ResolveLink(path);
        if (!resolved)
            return FailureAt(TFileStep::Stat);
        const AnsiString &target = resolved->Path;
        struct stat st {};
        const bool exists = ::stat(target.c_str(), &st) == 0;
        // What cannot be looked at is not taken for a new file: its bits, links
        // and owner would go unchecked.
        if (!exists && errno != ENOENT)
            return FailureAt(TFileStep::Stat);
        if (exists && !S_ISREG(st.st_mode))
            return TFileFailure {TFileStep::Stat};

        if (!exists && !resolved->Dangling)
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
        const bool inPlace = resolved->Dangling || st.st_nlink > 1 || st.st_uid != ::geteuid()
            || !MayGiveGroup(st.st_gid) || ::access(DirName(target).c_str(), W_OK | X_OK) != 0;
        if (!inPlace) {
            // A process that holds the file open (the game) would go on with
            // a file that has no name any more: it is written in place then,
            // as it is when what the old file has cannot be carried over.
            TWriteLease lease(file.Get());
            if (lease.Held()) {
                const auto carry = [&](int fd) { return CarryAttributes(file.Get(), st, fd); };
                const TFileResult renamed = ReplaceByRename(target, 0600, carry, fill,
                                                            [&](int, const AnsiString &) { return lease.Unbroken(); });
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
    const std::optional<TResolved> resolved = ResolveLink(dest);
    if (!resolved)
        return FailureAt(TFileStep::Stat);
    const AnsiString &target = resolved->Path;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        // A file copied over itself would be its own backup.
        if (!S_ISREG(st.st_mode) || (st.st_dev == src.st_dev && st.st_ino == src.st_ino))
            return TFileFailure {TFileStep::Stat};
        // A write-protected backup is refused, as the system's copy refuses it.
        if (!OpenFile(target, O_WRONLY).Valid())
            return FailureAt(TFileStep::Open);
    } else if (errno != ENOENT) {
        return FailureAt(TFileStep::Stat); // it may be the source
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

// ---- The held file

namespace {

// The held file's descriptor while it has a lease, and what its break did.
// The break is given up at once, unless a write in place is under way: the
// other program's open then waits until the write is done, and writes after it.
std::atomic<int> gLeased {-1};
std::atomic<bool> gBroken {false}, gKeepLease {false};

void OnLeaseBreak(int, siginfo_t *info, void *)
{
    const int saved = errno;
    if (info->si_code == POLL_MSG && info->si_fd >= 0 && info->si_fd == gLeased.load()) {
        gBroken = true;
        if (!gKeepLease.load())
            ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
    }
    errno = saved;
}

// Lease breaks come as SIGURG to our handler; not where the program handles
// that signal itself.
bool LeaseBreaksHeard()
{
    static const bool heard = [] {
        struct sigaction old {};
        if (::sigaction(SIGURG, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO)
            || (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN))
            return false;
        struct sigaction action {};
        action.sa_sigaction = OnLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGURG, &action, nullptr) == 0;
    }();
    return heard;
}

// One held file at a time has a lease.
bool TakeLease(int fd, int type)
{
    int none = -1;
    if (!LeaseBreaksHeard() || ::fcntl(fd, F_SETSIG, SIGURG) != 0 || !gLeased.compare_exchange_strong(none, fd))
        return false;
    gBroken = false;
    if (::fcntl(fd, F_SETLEASE, type) == 0)
        return true;
    gLeased = -1;
    return false;
}

std::int64_t Nanoseconds(const timespec &time)
{
    return std::int64_t {time.tv_sec} * 1000000000 + time.tv_nsec;
}

TFileState StateOf(const struct stat &st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
            Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

bool IsFile(const struct stat &st, const TFileState &state)
{
    return StateOf(st).SameFile(state);
}

} // namespace

THeldFile::~THeldFile()
{
    Release();
}

void THeldFile::Release()
{
    if (FLease == kNoLease)
        return;
    gLeased = -1;
    ::fcntl(FFile.Get(), F_SETLEASE, F_UNLCK);
    FLease = kNoLease;
}

void THeldFile::Open(const AnsiString &path)
{
    Release();
    FFile.Close();
    FPath = path;
    FChanged = false;
    FUnknown = 0;
    const std::optional<TResolved> resolved = ResolveLink(path);
    if (!resolved || resolved->Dangling)
        throw EFOpenError(path);
    FTarget = resolved->Path;
    TFileHandle file = OpenFile(FTarget, O_RDWR);
    FWritable = file.Valid();
    if (!FWritable && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        file = OpenFile(FTarget, O_RDONLY);
    if (!file.Valid())
        throw EFOpenError(path);
    // A write lease says that no one else has the file open, and breaks at
    // anyone's open. A program that has it open to read (the game) leaves us
    // a read lease, which breaks at an open for writing, and wants no writer,
    // not our own descriptor either.
    if (FWritable && TakeLease(file.Get(), F_WRLCK)) {
        FLease = F_WRLCK;
    } else if (FWritable && errno == EAGAIN) {
        TFileHandle reader = ReopenHeld(file.Get(), FTarget, O_RDONLY);
        if (reader.Valid()) {
            file = std::move(reader);
            if (TakeLease(file.Get(), F_RDLCK))
                FLease = F_RDLCK;
        }
    }
    FFile = std::move(file);
    // What the file is from now on, that any write changes.
    struct stat st {};
    if (::fstat(FFile.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Release();
        FFile.Close();
        throw EFOpenError(path);
    }
    FState = StateOf(st);
}

void THeldFile::ReadBuffer(void *buffer, std::int64_t count)
{
    auto *at = static_cast<std::uint8_t *>(buffer);
    while (count > 0) {
        const ssize_t n = ::read(FFile.Get(), at, static_cast<size_t>(std::min<std::int64_t>(count, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EReadError();
        at += n;
        count -= n;
    }
}

bool THeldFile::CheckUnchanged()
{
    if (FChanged || FUnknown != 0)
        return false;
    // Whether a name still names the held file: one gone was renamed or
    // removed; a call that fails leaves it unknown.
    const auto stillNamed = [&](int looked, const struct stat &st) {
        if (looked == 0)
            FChanged = !IsFile(st, FState);
        else if (errno == ENOENT || errno == ENOTDIR)
            FChanged = true;
        else
            FUnknown = errno;
        return !FChanged && FUnknown == 0;
    };
    struct stat st {}, named {};
    const int lease = FLease == kNoLease ? kNoLease : ::fcntl(FFile.Get(), F_GETLEASE);
    if (FLease != kNoLease && lease < 0)
        FUnknown = errno;
    else if (FLease != kNoLease && (gBroken.load() || lease != FLease))
        FChanged = true;
    else if (::fstat(FFile.Get(), &st) != 0)
        FUnknown = errno;
    else if (StateOf(st) != FState)
        FChanged = true;
    else if (stillNamed(::stat(FPath.c_str(), &named), named) && FTarget != FPath)
        stillNamed(::lstat(FTarget.c_str(), &named), named);
    return !FChanged && FUnknown == 0;
}

TFileResult THeldFile::Replace(const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    if (!FWritable)
        return TFileFailure {TFileStep::Open, EACCES};
    if (!CheckUnchanged())
        return NotUnchanged();
    struct stat st {};
    if (::fstat(FFile.Get(), &st) != 0)
        return FailureAt(TFileStep::Stat);
    // Renamed over only while no one else has the file open, as our write
    // lease tells: a holder (the game) would go on with a file that has no
    // name any more. Otherwise, and where a new file would change what the
    // user sees (see ReplaceFileContent), it is written in place.
    const bool inPlace = FLease != F_WRLCK || st.st_nlink > 1 || st.st_uid != ::geteuid() || !MayGiveGroup(st.st_gid)
        || ::access(DirName(FTarget).c_str(), W_OK | X_OK) != 0;
    if (!inPlace) {
        bool leftoversGone = FLeftoversGone && DirName(FTarget) == FSweptFolder;
        const TFileResult renamed = ReplaceByRename(
            FTarget, 0600, [&](int fd) { return CarryAttributes(FFile.Get(), st, fd); },
            [&](int fd) { return WriteAll(fd, bytes, size); }, [&](int, const AnsiString &) { return CheckUnchanged(); },
            &leftoversGone);
        if (renamed.Done()) {
            Release();
            FFile.Close();
            return renamed;
        }
        const TFileFailure &failure = renamed.Failure();
        if (failure.Step == TFileStep::Lock)
            return NotUnchanged();
        // A file bound onto its name (a sandbox's mount) or on another device
        // than its folder cannot be renamed over, yet can be written.
        const bool unrenamable = failure.Step == TFileStep::Rename && (failure.Error == EBUSY || failure.Error == EXDEV);
        if (failure.Step != TFileStep::Carry && !unrenamable)
            return renamed;
    }
    return WriteHere(st.st_size, bytes, size);
}

// Under our write lease through the descriptor held: another program's open
// waits until the write is done. Without one, our own open for writing would
// break a read lease of ours: it is given up first, and from then until the
// write is done only the file's times tell of another writer.
TFileResult THeldFile::WriteHere(std::int64_t old, const std::uint8_t *bytes, std::size_t size)
{
    TFileHandle writer;
    int fd = FFile.Get();
    if (FLease == F_WRLCK) {
        gKeepLease = true;
    } else {
        Release();
        writer = ReopenHeld(FFile.Get(), FTarget, O_WRONLY);
        if (!writer.Valid())
            return FailureAt(TFileStep::Open);
        fd = writer.Get();
    }
    TFileResult written = NotUnchanged();
    if (CheckUnchanged())
        written = ::lseek(fd, 0, SEEK_SET) == 0 ? WriteInPlace(fd, static_cast<std::size_t>(old), bytes, size, false)
                                                 : FailureAt(TFileStep::Write);
    gKeepLease = false;
    Release();
    if (written.Done() && writer.Valid() && !writer.Close())
        return FailureAt(TFileStep::Close);
    if (written.Done())
        FFile.Close();
    return written;
}

TFileResult THeldFile::WriteCopy(const AnsiString &dest, const void *data, std::size_t size)
{
    struct stat held {}, st {};
    if (!FFile.Valid() || ::fstat(FFile.Get(), &held) != 0)
        return FailureAt(TFileStep::Stat);
    // Looked at by name, not opened: an open of the save itself would break
    // our lease on it.
    if (::stat(dest.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_dev == held.st_dev && st.st_ino == held.st_ino))
            return TFileFailure {TFileStep::Stat};
        // A write-protected backup is refused, as the system's copy refuses it.
        if (::faccessat(AT_FDCWD, dest.c_str(), W_OK, AT_EACCESS) != 0)
            return FailureAt(TFileStep::Open);
    } else if (errno != ENOENT) {
        return FailureAt(TFileStep::Stat);
    }
    const std::optional<TResolved> resolved = ResolveLink(dest);
    if (!resolved)
        return FailureAt(TFileStep::Stat);
    // Root's backup of a player's save is the player's, who could not replace
    // it otherwise. A copy that cannot take the save's group would grant its
    // rights to ours or the folder's: then no group gets any.
    const auto carry = [&](int fd) {
        const bool owned = ::geteuid() != 0 || held.st_uid == 0 || ::fchown(fd, held.st_uid, static_cast<gid_t>(-1)) == 0;
        return (owned && CarryAttributes(FFile.Get(), held, fd)) || ::fchmod(fd, held.st_mode & 07777 & ~S_IRWXG) == 0;
    };
    const auto fill = [&](int fd) { return WriteAll(fd, static_cast<const std::uint8_t *>(data), size); };
    // Whatever was renamed meanwhile, nothing goes over the save itself.
    const auto notTheSave = [&](int dir, const AnsiString &name) {
        struct stat there {};
        return ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0
            ? there.st_dev != held.st_dev || there.st_ino != held.st_ino
            : errno == ENOENT;
    };
    FSweptFolder = DirName(resolved->Path);
    FLeftoversGone = false;
    return ReplaceByRename(resolved->Path, 0600, carry, fill, notTheSave, &FLeftoversGone);
}
