#include "platform/core/store/textfile_posix.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/core/files/fileservices_posix.h"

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
    TFileResult taken = TFileFailure{TFileStep::Write, reserved};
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

TFileResult WriteTextInPlace(int fd, std::size_t old, std::string_view text)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const std::size_t size = text.size();
    if (size < old) {
        // In one write, so that it is never cut between the text and its padding.
        std::string padded(text);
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
    if (size > old) {
        if (const TFileResult room = TakeRoom(fd, old, size); !room.Done())
            return room;
        // The room lasts before any old byte changes: else a power cut could
        // keep the new text's first block over the old length.
        if (::fdatasync(fd) != 0)
            return FailureAt(TFileStep::Sync);
    }
    return WriteInPlace(fd, old, bytes, size);
}

} // namespace

void ReplaceTextFile(const AnsiString &path, std::string_view text)
{
    const TFileResult replaced = ReplaceFileWith(path, reinterpret_cast<const std::uint8_t *>(text.data()),
                                                 text.size(), [&](int fd, std::size_t old) {
                                                     return WriteTextInPlace(fd, old, text);
                                                 });
    if (!replaced.Done())
        RaiseFileFailure(replaced.Failure(), path);
}
