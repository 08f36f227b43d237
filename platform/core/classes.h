#pragma once
// Component base and the two streams the file components work with.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/core/sysutils.h"

class TFileStream;

// Base of non-visual components. The owner (a form) keeps the component for
// its whole life; the pointer is informational.
class TComponent {
public:
    explicit TComponent(TComponent *AOwner = nullptr) : Owner(AOwner) {}
    virtual ~TComponent() = default;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner;
    AnsiString Name;
};

enum class TSeekOrigin { Beginning, Current, End };

// Growable buffer with a position. Its size is a signed 32-bit quantity, as in
// the format callers store it in; growing past that, or past what memory
// allows, raises EMemoryStreamError and leaves the buffer as it was.
class TMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream();
    TMemoryStream(const TMemoryStream &) = delete;
    TMemoryStream &operator=(const TMemoryStream &) = delete;

    // Copies up to `count` bytes that exist at the position; returns how many.
    std::int32_t Read(void *buffer, std::int32_t count);
    // Writes at the position, growing the buffer (a gap reads as zero bytes);
    // a negative position writes nothing and returns 0.
    std::int32_t Write(const void *buffer, std::int32_t count);
    // Positions are 64-bit so that index + offset arithmetic cannot overflow.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);

    std::int32_t Size() const { return FSize; }
    void SetSize(std::int64_t newSize);
    std::int64_t Position() const { return FPosition; }
    const std::uint8_t *Memory() const { return FMemory; }
    void Clear();

    // Replaces the content with the whole file; the buffer is untouched when
    // the file cannot be opened, is too large or cannot be read in full.
    void LoadFromFile(const AnsiString &fileName);
    // Makes the file hold exactly the buffer: through a copy renamed over it,
    // or, where a rename would change what the user sees, rewritten in place,
    // which a write cut short leaves half written (see ReplaceFileContent).
    void SaveToFile(const AnsiString &fileName) const;

private:
    friend struct THeldStream; // heldstream.h: the load and save of a file held open

    void SetCapacity(std::int64_t newCapacity);
    template <class TSource>
    void Load(TSource &file);
    template <class TSource>
    void ReadAfresh(TSource &file);
    template <class TSource>
    void ReadAgain(TSource &file);
    void KeepLoaded(std::int64_t from, std::int64_t to);

    std::uint8_t *FMemory = nullptr;
    std::int32_t FSize = 0;
    std::int32_t FCapacity = 0;
    std::int64_t FPosition = 0;
    std::unique_ptr<std::uint8_t[]> FWindow; // ReadAgain's, kept between reloads
    // Since the last load from a held file: its size then, the range
    // written since, and what the file held there (-1: nothing is known of
    // what was loaded, as after a resize).
    std::int64_t FLoadedSize = -1;
    std::int64_t FWrittenFrom = 0, FWrittenTo = 0;
    std::vector<std::uint8_t> FLoaded;
};

// A file opened for reading. Only regular files open, and opening never
// blocks (a FIFO or a device fails with EFOpenError at once).
class TFileStream {
public:
    explicit TFileStream(const AnsiString &fileName);
    ~TFileStream();
    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;

    std::int64_t Size() const { return FSize; }
    // Reads exactly `count` bytes or raises EReadError.
    void ReadBuffer(void *buffer, std::int64_t count);

private:
#ifdef _WIN32
    void *FHandle = nullptr;
#else
    int FHandle = -1;
#endif
    std::int64_t FSize = 0;
};
