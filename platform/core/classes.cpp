#include "platform/core/classes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/core/files/heldfile.h"
#include "platform/core/files/replacement.h"
#include "platform/core/heldstream.h"

namespace {
constexpr std::int64_t kMaxSize = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMemoryDelta = 0x2000; // capacity grows in 8 KiB steps
constexpr std::int64_t kWindow = 1 << 20;     // a reload of the same size compares this much at a time
} // namespace

TMemoryStream::~TMemoryStream()
{
    std::free(FMemory);
}

void TMemoryStream::SetCapacity(std::int64_t newCapacity)
{
    if (newCapacity > kMaxSize)
        throw EMemoryStreamError();
    if (newCapacity == FCapacity)
        return;
    if (newCapacity == 0) {
        std::free(FMemory);
        FMemory = nullptr;
        FCapacity = 0;
        return;
    }
    auto *grown = static_cast<std::uint8_t *>(std::realloc(FMemory, static_cast<size_t>(newCapacity)));
    if (!grown)
        throw EMemoryStreamError();
    FMemory = grown;
    FCapacity = static_cast<std::int32_t>(newCapacity);
}

void TMemoryStream::SetSize(std::int64_t newSize)
{
    if (newSize < 0 || newSize > kMaxSize)
        throw EMemoryStreamError();
    const std::int64_t rounded = std::min(kMaxSize, (newSize + kMemoryDelta - 1) & ~(kMemoryDelta - 1));
    if (newSize > FCapacity || rounded < FCapacity)
        SetCapacity(rounded);
    if (newSize > FSize)
        std::memset(FMemory + FSize, 0, static_cast<size_t>(newSize - FSize));
    FSize = static_cast<std::int32_t>(newSize);
    FPosition = std::min<std::int64_t>(FPosition, FSize);
    FLoadedSize = -1;
}

void TMemoryStream::Clear()
{
    FLoadedSize = -1;
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

std::int32_t TMemoryStream::Read(void *buffer, std::int32_t count)
{
    if (FPosition < 0 || count <= 0 || FPosition >= FSize)
        return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, FSize - FPosition));
    std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

std::int32_t TMemoryStream::Write(const void *buffer, std::int32_t count)
{
    if (FPosition < 0 || count <= 0)
        return 0;
    const std::int64_t end = FPosition + count;
    if (end > FSize) {
        if (end > kMaxSize)
            throw EMemoryStreamError();
        const std::int64_t oldSize = FSize;
        if (end > FCapacity)
            SetCapacity(std::min(kMaxSize, (end + kMemoryDelta - 1) & ~(kMemoryDelta - 1)));
        if (FPosition > oldSize)
            std::memset(FMemory + oldSize, 0, static_cast<size_t>(FPosition - oldSize));
        FSize = static_cast<std::int32_t>(end);
    }
    if (FLoadedSize >= 0) {
        try {
            KeepLoaded(FPosition, end);
        } catch (const std::bad_alloc &) {
            throw EMemoryStreamError();
        }
    }
    std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::Beginning: FPosition = offset; break;
    case TSeekOrigin::Current: FPosition += offset; break;
    case TSeekOrigin::End: FPosition = FSize + offset; break;
    }
    return FPosition;
}

void TMemoryStream::LoadFromFile(const AnsiString &fileName)
{
    TFileStream file(fileName);
    Load(file);
    FLoadedSize = -1;
}

void THeldStream::Load(TMemoryStream &stream, const AnsiString &fileName, THeldFile &file)
{
    file.Open(fileName);
    stream.Load(file);
    stream.FLoadedSize = stream.FSize;
    stream.FWrittenFrom = stream.FWrittenTo = 0;
    stream.FLoaded.clear();
}

// Widens the range written since the load to [from, to), keeping what was
// loaded there before its first byte is written over.
void TMemoryStream::KeepLoaded(std::int64_t from, std::int64_t to)
{
    if (FWrittenFrom == FWrittenTo) {
        FWrittenFrom = from;
        FWrittenTo = from;
    }
    const std::int64_t newFrom = std::min(FWrittenFrom, from), newTo = std::max(FWrittenTo, to);
    const auto loadedIn = [&](std::int64_t a, std::int64_t b) {
        a = std::min(a, FLoadedSize);
        b = std::min(b, FLoadedSize);
        return std::vector<std::uint8_t>(FMemory + a, FMemory + std::max(a, b));
    };
    std::vector<std::uint8_t> kept = loadedIn(newFrom, FWrittenFrom);
    kept.insert(kept.end(), FLoaded.begin(), FLoaded.end());
    const std::vector<std::uint8_t> after = loadedIn(FWrittenTo, newTo);
    kept.insert(kept.end(), after.begin(), after.end());
    FLoaded = std::move(kept);
    FWrittenFrom = newFrom;
    FWrittenTo = newTo;
}

template <class TSource>
void TMemoryStream::Load(TSource &file)
{
    if (file.Size() > kMaxSize)
        throw EMemoryStreamError();
    if (file.Size() == FSize && FSize > 0)
        ReadAgain(file);
    else
        ReadAfresh(file);
    FPosition = 0;
}

// A file of another size goes into a buffer of its own, so that one cut short
// leaves this one as it was. The read fills all of it: zeroing it first would
// only touch every page before the disk is even asked for it.
template <class TSource>
void TMemoryStream::ReadAfresh(TSource &file)
{
    TMemoryStream loaded;
    loaded.SetCapacity(std::min(kMaxSize, (file.Size() + kMemoryDelta - 1) & ~(kMemoryDelta - 1)));
    file.ReadBuffer(loaded.FMemory, file.Size());
    loaded.FSize = static_cast<std::int32_t>(file.Size());
    std::swap(FMemory, loaded.FMemory);
    std::swap(FSize, loaded.FSize);
    std::swap(FCapacity, loaded.FCapacity);
}

// The same size again, as when the write command reads the loaded file once
// more: a second buffer would double the memory for a file that has mostly not
// changed. The file goes through a small window instead and is compared with
// what is held; only the parts that differ are kept aside, and they replace
// their places once the whole file has been read, so that one cut short still
// leaves the buffer as it was. The window is kept for the next reload: a fresh
// one would have each of its pages faulted in again.
template <class TSource>
void TMemoryStream::ReadAgain(TSource &file)
{
    std::vector<std::pair<std::int64_t, std::unique_ptr<std::uint8_t[]>>> changed;
    std::unique_ptr<std::uint8_t[]> window = std::move(FWindow);
    try {
        for (std::int64_t at = 0; at < FSize; at += kWindow) {
            if (!window)
                window = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow);
            const std::int64_t n = std::min<std::int64_t>(kWindow, FSize - at);
            file.ReadBuffer(window.get(), n);
            if (std::memcmp(window.get(), FMemory + at, static_cast<size_t>(n)) != 0)
                changed.emplace_back(at, std::move(window));
        }
    } catch (const std::bad_alloc &) {
        throw EMemoryStreamError(); // the changed parts did not fit beside the buffer
    }
    for (auto &[at, bytes] : changed) {
        std::memcpy(FMemory + at, bytes.get(), static_cast<size_t>(std::min<std::int64_t>(kWindow, FSize - at)));
        if (!window)
            window = std::move(bytes);
    }
    FWindow = std::move(window);
}

void TMemoryStream::SaveToFile(const AnsiString &fileName) const
{
    ReplaceFileContent(fileName, FMemory, static_cast<size_t>(FSize));
}

TFileResult THeldStream::Save(TMemoryStream &stream, THeldFile &file)
{
    const std::int64_t loadedSize = stream.FLoadedSize, writtenFrom = stream.FWrittenFrom, size = stream.FSize;
    if (loadedSize < 0)
        return TFileFailure{TFileStep::Write};
    const std::uint8_t *memory = stream.FMemory;
    const std::vector<std::uint8_t> &loadedBytes = stream.FLoaded;
    // Only what differs from the file as loaded goes to it.
    std::int64_t from = writtenFrom, to = std::min<std::int64_t>(stream.FWrittenTo, size);
    const auto loaded = [&](std::int64_t i) { return loadedBytes[static_cast<std::size_t>(i - writtenFrom)]; };
    while (from < to && from < loadedSize && memory[from] == loaded(from))
        ++from;
    while (to > from && to <= loadedSize && memory[to - 1] == loaded(to - 1))
        --to;
    const std::int64_t wasTo = std::min(to, loadedSize);
    const TFileChange change{{memory, static_cast<std::size_t>(size)},
                             loadedSize,
                             from,
                             to - from,
                             {loadedBytes.data() + (from - writtenFrom),
                              static_cast<std::size_t>(std::max<std::int64_t>(0, wasTo - from))}};
    const TFileResult saved = change.Count == 0 ? file.StillHolds({memory, static_cast<std::size_t>(size)})
                                                : file.WriteChange(change);
    if (!saved.Done())
        return saved;
    stream.FLoadedSize = size;
    stream.FWrittenFrom = stream.FWrittenTo = 0;
    stream.FLoaded.clear();
    return {};
}
