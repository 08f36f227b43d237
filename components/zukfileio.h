#pragma once
// TZukFileDump: a whole file in memory, read and written as little-endian
// integers at offsets from a movable base. Never throws at its caller: a
// failed operation returns false (or 0) and leaves its text in ErrMsg.

#include <cstdint>
#include <span>

#include "platform/core/classes.h"

class TZukFileDump : public TComponent {
public:
    explicit TZukFileDump(TComponent *AOwner = nullptr);

    bool LoadFile();
    bool SaveFile();
    std::int32_t GetSize();
    // The buffer's bytes, as loaded and written to.
    std::span<const std::uint8_t> Bytes() const
    {
        return {FBuffer.Memory(), static_cast<std::size_t>(FBuffer.Size())};
    }

    std::int32_t ReadLong(std::int32_t index);
    std::uint32_t ReadULong(std::int32_t index);
    int ReadInt(std::int32_t index);
    unsigned int ReadUInt(std::int32_t index);
    std::int16_t ReadShort(std::int32_t index);
    std::uint16_t ReadUShort(std::int32_t index);
    std::uint8_t ReadByte(std::int32_t index);
    std::int8_t ReadChar(std::int32_t index);

    void WriteLong(std::int32_t value, std::int32_t index);
    void WriteULong(std::uint32_t value, std::int32_t index);
    void WriteInt(int value, std::int32_t index);
    void WriteUInt(unsigned int value, std::int32_t index);
    void WriteShort(std::int16_t value, std::int32_t index);
    void WriteUShort(std::uint16_t value, std::int32_t index);
    void WriteByte(std::uint8_t value, std::int32_t index);
    void WriteChar(std::int8_t value, std::int32_t index);

    AnsiString FileName;
    std::int32_t Offset = 0;
    AnsiString ErrMsg;

    // The FileName of the last load that succeeded: whose bytes the buffer
    // holds, since a failed load leaves the buffer as it was.
    const AnsiString &LoadedFileName() const { return FLoadedFileName; }

private:
    friend struct THeldSave; // heldsave.h: the load and save of a file held open

    std::uint32_t ReadBytes(int width, std::int32_t index);
    void WriteBytes(int width, std::uint32_t value, std::int32_t index);

    TMemoryStream FBuffer;
    AnsiString FLoadedFileName;
};
