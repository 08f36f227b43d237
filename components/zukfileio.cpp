#include "components/zukfileio.h"

#include "components/heldsave.h"
#include "platform/core/heldstream.h"

TZukFileDump::TZukFileDump(TComponent *AOwner) : TComponent(AOwner) {}

namespace {

// The components' way: a failure is false with its text in ErrMsg, never an
// exception at the caller.
template <class TStep>
bool Done(AnsiString &errMsg, TStep step)
{
    try {
        step();
        return true;
    } catch (const Exception &e) {
        errMsg = e.Message;
        return false;
    }
}

} // namespace

bool TZukFileDump::LoadFile()
{
    return Done(ErrMsg, [&] {
        FBuffer.LoadFromFile(FileName);
        FLoadedFileName = FileName;
    });
}

bool TZukFileDump::SaveFile()
{
    return Done(ErrMsg, [&] { FBuffer.SaveToFile(FileName); });
}

bool THeldSave::Load(TZukFileDump &dump, THeldFile &held)
{
    return Done(dump.ErrMsg, [&] {
        THeldStream::Load(dump.FBuffer, dump.FileName, held);
        dump.FLoadedFileName = dump.FileName;
    });
}

TFileResult THeldSave::Save(TZukFileDump &dump, THeldFile &held)
{
    const TFileResult saved = THeldStream::Save(dump.FBuffer, held);
    if (!saved.Done())
        dump.ErrMsg = FailureText(saved.Failure(), dump.FileName);
    return saved;
}

std::int32_t TZukFileDump::GetSize()
{
    const std::int64_t position = FBuffer.Position();
    const auto size = static_cast<std::int32_t>(FBuffer.Seek(0, TSeekOrigin::End));
    FBuffer.Seek(position, TSeekOrigin::Beginning);
    return size;
}

std::uint32_t TZukFileDump::ReadBytes(int width, std::int32_t index)
{
    // Bytes missing past the end read as zero.
    std::uint8_t bytes[4] = {};
    FBuffer.Seek(std::int64_t{index} + Offset, TSeekOrigin::Beginning);
    FBuffer.Read(bytes, width);
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16
        | std::uint32_t{bytes[3]} << 24;
}

void TZukFileDump::WriteBytes(int width, std::uint32_t value, std::int32_t index)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    Done(ErrMsg, [&] {
        FBuffer.Seek(std::int64_t{index} + Offset, TSeekOrigin::Beginning);
        FBuffer.Write(bytes, width);
    });
}

std::int32_t TZukFileDump::ReadLong(std::int32_t index)
{
    return static_cast<std::int32_t>(ReadBytes(4, index));
}
std::uint32_t TZukFileDump::ReadULong(std::int32_t index)
{
    return ReadBytes(4, index);
}
int TZukFileDump::ReadInt(std::int32_t index)
{
    return static_cast<int>(ReadBytes(4, index));
}
unsigned int TZukFileDump::ReadUInt(std::int32_t index)
{
    return ReadBytes(4, index);
}
std::int16_t TZukFileDump::ReadShort(std::int32_t index)
{
    return static_cast<std::int16_t>(ReadBytes(2, index));
}
std::uint16_t TZukFileDump::ReadUShort(std::int32_t index)
{
    return static_cast<std::uint16_t>(ReadBytes(2, index));
}
std::uint8_t TZukFileDump::ReadByte(std::int32_t index)
{
    return static_cast<std::uint8_t>(ReadBytes(1, index));
}
std::int8_t TZukFileDump::ReadChar(std::int32_t index)
{
    return static_cast<std::int8_t>(ReadBytes(1, index));
}

void TZukFileDump::WriteLong(std::int32_t value, std::int32_t index)
{
    WriteBytes(4, static_cast<std::uint32_t>(value), index);
}
void TZukFileDump::WriteULong(std::uint32_t value, std::int32_t index)
{
    WriteBytes(4, value, index);
}
void TZukFileDump::WriteInt(int value, std::int32_t index)
{
    WriteBytes(4, static_cast<std::uint32_t>(value), index);
}
void TZukFileDump::WriteUInt(unsigned int value, std::int32_t index)
{
    WriteBytes(4, value, index);
}
void TZukFileDump::WriteShort(std::int16_t value, std::int32_t index)
{
    WriteBytes(2, static_cast<std::uint16_t>(value), index);
}
void TZukFileDump::WriteUShort(std::uint16_t value, std::int32_t index)
{
    WriteBytes(2, value, index);
}
void TZukFileDump::WriteByte(std::uint8_t value, std::int32_t index)
{
    WriteBytes(1, value, index);
}
void TZukFileDump::WriteChar(std::int8_t value, std::int32_t index)
{
    WriteBytes(1, static_cast<std::uint8_t>(value), index);
}
