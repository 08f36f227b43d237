// Runs TZukFileDump through operation sequences and checks every result
// against a plain byte vector that says what the buffer must hold.

#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <string>
#include <vector>

#include "check.h"
#include "components/zukfileio.h"
#include "scratch.h"

namespace {

const std::string kMemoryError = "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました";
// Writes ending past this are skipped: they would only spend memory.
constexpr std::int64_t kLargestWrittenEnd = 1 << 16;

struct TModel {
    std::vector<std::uint8_t> Bytes;
    std::int32_t Offset = 0;
    std::string ErrMsg;
};

const TScratchDir scratch;

// Mostly small values, so that reads and writes meet the buffer; sometimes any.
std::int32_t Coordinate(FuzzedDataProvider &in)
{
    if (in.ConsumeBool())
        return in.ConsumeIntegralInRange<std::int32_t>(-16, 300);
    return in.ConsumeIntegral<std::int32_t>();
}

std::uint32_t ModelRead(const TModel &m, int width, std::int32_t index)
{
    const std::int64_t position = std::int64_t{index} + m.Offset;
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const std::int64_t at = position + i;
        if (position >= 0 && at < static_cast<std::int64_t>(m.Bytes.size()))
            value |= std::uint32_t{m.Bytes[static_cast<size_t>(at)]} << (8 * i);
    }
    return value;
}

// Returns false when the write is one to skip.
bool ModelWrite(TModel &m, int width, std::uint32_t value, std::int32_t index)
{
    const std::int64_t position = std::int64_t{index} + m.Offset;
    if (position < 0)
        return true;
    const std::int64_t end = position + width;
    if (end > std::numeric_limits<std::int32_t>::max()) {
        m.ErrMsg = kMemoryError;
        return true;
    }
    if (end > kLargestWrittenEnd)
        return false;
    if (end > static_cast<std::int64_t>(m.Bytes.size()))
        m.Bytes.resize(static_cast<size_t>(end), 0);
    for (int i = 0; i < width; ++i)
        m.Bytes[static_cast<size_t>(position + i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return true;
}

void Write(TZukFileDump &dump, int variant, std::uint32_t v, std::int32_t index)
{
    switch (variant) {
    case 0: dump.WriteLong(static_cast<std::int32_t>(v), index); break;
    case 1: dump.WriteULong(v, index); break;
    case 2: dump.WriteInt(static_cast<int>(v), index); break;
    case 3: dump.WriteUInt(v, index); break;
    case 4: dump.WriteShort(static_cast<std::int16_t>(v), index); break;
    case 5: dump.WriteUShort(static_cast<std::uint16_t>(v), index); break;
    case 6: dump.WriteByte(static_cast<std::uint8_t>(v), index); break;
    default: dump.WriteChar(static_cast<std::int8_t>(v), index); break;
    }
}

// Each reader's result, widened the way its type widens.
std::int64_t Read(TZukFileDump &dump, int variant, std::int32_t index)
{
    switch (variant) {
    case 0: return dump.ReadLong(index);
    case 1: return dump.ReadULong(index);
    case 2: return dump.ReadInt(index);
    case 3: return dump.ReadUInt(index);
    case 4: return dump.ReadShort(index);
    case 5: return dump.ReadUShort(index);
    case 6: return dump.ReadByte(index);
    default: return dump.ReadChar(index);
    }
}

std::int64_t Expected(int variant, std::uint32_t raw)
{
    switch (variant) {
    case 0:
    case 2: return static_cast<std::int32_t>(raw);
    case 1:
    case 3: return raw;
    case 4: return static_cast<std::int16_t>(raw);
    case 5: return static_cast<std::uint16_t>(raw);
    case 6: return static_cast<std::uint8_t>(raw);
    default: return static_cast<std::int8_t>(raw);
    }
}

int WidthOf(int variant)
{
    return variant < 4 ? 4 : variant < 6 ? 2 : 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    TZukFileDump dump;
    TModel model;
    const std::string file = scratch.Path("buffer.ztv");
    for (int step = 0; step < 200 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: model.Offset = dump.Offset = Coordinate(in); break;
        case 1: {
            const int variant = in.ConsumeIntegralInRange(0, 7);
            const auto value = in.ConsumeIntegral<std::uint32_t>();
            const std::int32_t index = Coordinate(in);
            if (ModelWrite(model, WidthOf(variant), value, index))
                Write(dump, variant, value, index);
            break;
        }
        case 2: {
            const int variant = in.ConsumeIntegralInRange(0, 7);
            const std::int32_t index = Coordinate(in);
            CHECK(Read(dump, variant, index) == Expected(variant, ModelRead(model, WidthOf(variant), index)));
            break;
        }
        case 3: CHECK(dump.GetSize() == static_cast<std::int32_t>(model.Bytes.size())); break;
        case 4: {
            // A save and a load give back exactly the buffer.
            dump.FileName = file;
            CHECK(dump.SaveFile());
            TZukFileDump reloaded;
            reloaded.FileName = file;
            CHECK(reloaded.LoadFile());
            CHECK(reloaded.GetSize() == static_cast<std::int32_t>(model.Bytes.size()));
            for (std::int32_t i = 0; i < reloaded.GetSize(); ++i)
                CHECK(reloaded.ReadByte(i) == model.Bytes[static_cast<size_t>(i)]);
            break;
        }
        default:
            // A failed load leaves the buffer as it was.
            dump.FileName = scratch.Path("missing.ztv");
            CHECK(!dump.LoadFile());
            model.ErrMsg = "ﾌｧｲﾙ " + dump.FileName + " は開けません";
            break;
        }
        CHECK(dump.ErrMsg == model.ErrMsg);
    }
    CHECK(dump.GetSize() == static_cast<std::int32_t>(model.Bytes.size()));
    dump.Offset = 0;
    for (std::size_t i = 0; i < model.Bytes.size(); ++i)
        CHECK(dump.ReadByte(static_cast<std::int32_t>(i)) == model.Bytes[i]);
    return 0;
}
