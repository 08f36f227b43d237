/*
 * Compares a file, window by window, with what was read from it, and passes the held file's calls
 * on to the system's own TOpen. The comparison reaches the file only through readAt, so both
 * systems share it. Open comes before the other calls, which work on the state it sets.
 */
#include "platform/core/files/heldfile.h"

#include <algorithm>
#include <cstring>
#include <memory>

TComparison CompareWithRead(const TFileChange &change, const TReadAt &readAt)
{
    const std::int64_t size = change.ReadSize, wasFrom = change.At,
                       wasTo = change.At + static_cast<std::int64_t>(change.Was.size());
    constexpr std::int64_t kWindow = 1 << 20;
    const auto window = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow);
    // One byte past the end is asked for too: a file that grew is not the one read.
    for (std::int64_t from = 0; from <= size; from += kWindow) {
        const std::int64_t want = std::min(kWindow, size + 1 - from);
        const std::optional<std::int64_t> got = readAt(window.get(), want, from);
        if (!got)
            return TComparison::Failed;
        // With a ReadSize of 10, 11 bytes are asked for and 10 must come: 11 means that the file
        // grew, 9 that it shrank.
        if (from + *got != std::min(size, from + want))
            return TComparison::Differs;
        const std::int64_t to = from + *got;
        // No byte of Was lies in this window, so Content holds for all of it; an empty Was always
        // ends up here.
        if (std::max(from, wasFrom) >= std::min(to, wasTo)) {
            if (std::memcmp(window.get(), change.Content.data() + from, static_cast<std::size_t>(*got)) != 0)
                return TComparison::Differs;
            continue;
        }
        for (std::int64_t i = from; i < to; ++i) {
            // With At 4 and four bytes in Was, offsets 4 to 7 are checked against Was, the others
            // against Content.
            const std::uint8_t expected = i >= wasFrom && i < wasTo
                ? change.Was[static_cast<std::size_t>(i - wasFrom)]
                : change.Content[static_cast<std::size_t>(i)];
            if (window[static_cast<std::size_t>(i - from)] != expected)
                return TComparison::Differs;
        }
    }
    return TComparison::Same;
}

THeldFile::THeldFile() : FOpen(NewOpen()) {}

THeldFile::~THeldFile() = default;

void THeldFile::Open(const AnsiString &path)
{
    FOpen->Open(path);
}

std::int64_t THeldFile::Size() const
{
    return FOpen->FState.Size;
}

void THeldFile::ReadBuffer(void *buffer, std::int64_t count)
{
    FOpen->ReadBuffer(buffer, count);
}

TFileResult THeldFile::StillHolds(std::span<const std::uint8_t> content)
{
    return FOpen->StillHolds(content);
}

bool THeldFile::Writable() const
{
    return FOpen->FWritable;
}

TFileResult THeldFile::WriteChange(const TFileChange &change)
{
    return FOpen->WriteChange(change);
}

TFileResult THeldFile::WriteCopy(const AnsiString &dest, std::span<const std::uint8_t> content)
{
    return FOpen->WriteCopy(dest, content);
}
