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
    ReadExactly(FFile.Get(), buffer, count);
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
