/*
 * Copies a regular file over another on POSIX. The source is opened and checked first, then the
 * destination's place is resolved, and ReplaceByRename gets two callbacks: one carries owner and
 * attributes to a descriptor, the other fills it through CopyAll. Failures travel up as a
 * TFileResult, which CopyFileReplacing reduces to a bool.
 */
#include "platform/core/files/copy.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/files/fileservices_posix.h"

namespace {

// A copy_file_range that fails with EXDEV, EINVAL, ENOSYS or EOPNOTSUPP tells
// that the kernel cannot copy between these files; it is done by hand then.
TFileResult CopyAll(int from, int to)
{
    for (;;) {
        // Null offsets make the call use and advance both descriptors' own positions, so each
        // round, and the read loop below, goes on where the last one stopped.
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
    // The nothrow allocation gives null when memory runs out, which becomes a result here instead
    // of an exception.
    if (!buffer)
        return TFileFailure{TFileStep::Read, ENOMEM};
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

TFileResult TryCopyFileReplacing(const AnsiString &source, const AnsiString &dest)
{
    const TFileHandle in = OpenFile(source, O_RDONLY);
    if (!in.Valid())
        return FailureAt(TFileStep::Open);
    struct stat src {};
    if (::fstat(in.Get(), &src) != 0)
        return FailureAt(TFileStep::Stat);
    // No call failed at this point, so the failure carries error 0 and not a leftover errno.
    if (!S_ISREG(src.st_mode))
        return TFileFailure{TFileStep::Stat};
    TResolved resolved;
    if (const TFileResult reached = ReachCopyPlace(dest, src, resolved); !reached.Done())
        return reached;
    const int folder = resolved.Folder.Get();
    const auto carry = [&](int fd) {
        return (resolved.Exists || GiveFolderOwner(folder, fd)) && CarryAttributesOrShutGroup(in.Get(), src, fd);
    };
    return ReplaceByRename(folder, resolved.Name, 0600, carry, [&](int fd) { return CopyAll(in.Get(), fd); });
}

bool CopyFileReplacing(const AnsiString &source, const AnsiString &dest)
{
    return TryCopyFileReplacing(source, dest).Done();
}
