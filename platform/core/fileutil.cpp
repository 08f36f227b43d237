#include "platform/core/fileutil.h"

#include <cerrno>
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
