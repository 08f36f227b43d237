#include "platform/core/classes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/core/fileutil.h"

namespace {
constexpr std::int64_t kMaxSize = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMemoryDelta = 0x2000; // capacity grows in 8 KiB steps
}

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

void TMemoryStream::Resize(std::int64_t newSize)
{
    if (newSize < 0 || newSize > kMaxSize)
        throw EMemoryStreamError();
    const std::int64_t rounded = std::min(kMaxSize, (newSize + kMemoryDelta - 1) & ~(kMemoryDelta - 1));
    if (newSize > FCapacity || rounded < FCapacity)
        SetCapacity(rounded);
    FSize = static_cast<std::int32_t>(newSize);
    FPosition = std::min<std::int64_t>(FPosition, FSize);
}

void TMemoryStream::ZeroFrom(std::int64_t oldSize)
{
    if (FSize > oldSize)
        std::memset(FMemory + oldSize, 0, static_cast<size_t>(FSize - oldSize));
}

void TMemoryStream::SetSize(std::int64_t newSize)
{
    const std::int64_t oldSize = FSize;
    Resize(newSize);
    ZeroFrom(oldSize);
}

void TMemoryStream::Clear()
{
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
    std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FSize + offset; break;
    }
    return FPosition;
}

void TMemoryStream::LoadFromFile(const AnsiString &fileName)
{
    TFileStream file(fileName);
    if (file.Size() > kMaxSize)
        throw EMemoryStreamError();
    // The read fills whatever the buffer grows by. Zeroing it first would touch
    // every page of a large file before the disk is even asked for it.
    const std::int64_t oldSize = FSize;
    Resize(file.Size());
    FPosition = 0;
    try {
        file.ReadBuffer(FMemory, FSize);
    } catch (...) {
        ZeroFrom(oldSize); // never leave memory that nothing has written
        throw;
    }
}

void TMemoryStream::SaveToFile(const AnsiString &fileName) const
{
    ReplaceFileContent(fileName, FMemory, static_cast<size_t>(FSize));
}
