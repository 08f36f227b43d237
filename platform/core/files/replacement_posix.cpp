#include "platform/core/files/replacement.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/files/fileservices_posix.h"
#include "platform/core/files/writelease_posix.h"

TFileResult WriteInPlace(int fd, std::size_t old, const std::uint8_t *bytes, std::size_t size)
{
    const bool cut = size < old;
    if (const TFileResult written = WriteAll(fd, bytes, size); !written.Done())
        return written;
    if (cut && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return FailureAt(TFileStep::Truncate);
    if (::fsync(fd) != 0)
        return FailureAt(TFileStep::Sync);
    return {};
}

namespace {

// The choice between a new file renamed over the old one and the old one
// written in place: the rename's result where it is made, nothing where the
// file is to be written in place. A rename would change what the user sees of
// a file that a link to nothing makes, one with other hard links, another
// owner's, one whose group a new file of ours could not keep, one in a folder
// we cannot add a file to, one that a process (the game) holds open, which
// would go on with a file that has no name any more, and one whose attributes
// cannot be carried over.
std::optional<TFileResult> ReplaceUnseen(const TResolved &resolved, int file, const struct stat &st,
                                         const std::function<TFileResult(int)> &fill)
{
    const int folder = resolved.Folder.Get();
    if (resolved.Dangling || st.st_nlink > 1 || st.st_uid != ::geteuid() || !MayGiveGroup(st.st_gid)
        || ::faccessat(folder, ".", W_OK | X_OK, 0) != 0)
        return std::nullopt;
    TWriteLease lease(file);
    lease.Keep(true);
    if (!lease.Held())
        return std::nullopt;
    const auto carry = [&](int fd) { return CarryAttributes(file, st, fd); };
    const TFileResult renamed = ReplaceByRename(folder, resolved.Name, 0600, carry, fill,
                                                [&](int, const AnsiString &) { return lease.Unbroken(); });
    if (!renamed.Done() && (renamed.Failure().Step == TFileStep::Carry || renamed.Failure().Step == TFileStep::Lock))
        return std::nullopt;
    return renamed;
}

} // namespace

TFileResult ReplaceFileWith(const AnsiString &path, const std::uint8_t *bytes, std::size_t size,
                            const TInPlaceWrite &writeInPlace)
{
    const auto fill = [&](int fd) { return WriteAll(fd, bytes, size); };
    // Another writer may rename a new file over it between our looking at it
    // and our opening it; the file opened has no name then, and is looked up again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        TResolved resolved;
        if (const TFileResult found = ResolveLink(path, resolved); !found.Done())
            return found;
        // As the kernel refuses a link it may not follow.
        if (!resolved.Trusted)
            return TFileFailure{TFileStep::Open, EACCES};
        const int folder = resolved.Folder.Get();
        const AnsiString &name = resolved.Name;
        struct stat st = resolved.Found;
        if (resolved.Exists && !S_ISREG(st.st_mode))
            return TFileFailure{TFileStep::Stat};

        if (!resolved.Exists && !resolved.Dangling)
            return ReplaceByRename(
                folder, name, 0666, [&](int fd) { return GiveFolderOwner(folder, fd); }, fill);

        // Renaming over a write-protected file would succeed, so ask first.
        // Where a link to nothing leads, the file is made, and is new.
        TFileHandle file = OpenFileAt(folder, name,
                                      O_WRONLY | O_NOFOLLOW | (resolved.Dangling ? O_CREAT | O_EXCL : 0));
        if (!file.Valid() && (resolved.Dangling ? errno == EEXIST : errno == ENOENT))
            continue; // made, or removed, meanwhile
        if (!file.Valid())
            return FailureAt(TFileStep::Open);
        if (resolved.Dangling && !GiveFolderOwner(folder, file.Get())) {
            const TFileFailure notGiven = FailureAt(TFileStep::Carry);
            ::unlinkat(folder, name.c_str(), 0);
            return notGiven;
        }
        const struct stat looked = st;
        if (::fstat(file.Get(), &st) != 0)
            return FailureAt(TFileStep::Stat);
        if (!S_ISREG(st.st_mode))
            return TFileFailure{TFileStep::Stat};
        // Gone, or another file put in its place since it was looked at.
        if (st.st_nlink == 0 || (resolved.Exists && (st.st_dev != looked.st_dev || st.st_ino != looked.st_ino)))
            continue;
        if (const std::optional<TFileResult> renamed = ReplaceUnseen(resolved, file.Get(), st, fill))
            return *renamed;
        if (const TFileResult written = writeInPlace(file.Get(), static_cast<std::size_t>(st.st_size));
            !written.Done())
            return written;
        if (!file.Close())
            return FailureAt(TFileStep::Close);
        return {};
    }
    return TFileFailure{TFileStep::Open};
}

TFileResult TryReplaceFileContent(const AnsiString &path, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    return ReplaceFileWith(path, bytes, size,
                           [&](int fd, std::size_t old) { return WriteInPlace(fd, old, bytes, size); });
}

void ReplaceFileContent(const AnsiString &path, const void *data, std::size_t size)
{
    if (const TFileResult replaced = TryReplaceFileContent(path, data, size); !replaced.Done())
        RaiseFileFailure(replaced.Failure(), path);
}
