/*
 * Exercises TZukFileDump, a byte buffer that LoadFile fills from FileName, typed reads and writes
 * reach at index plus Offset, and SaveFile writes out again. The failure tests look at two things:
 * the false result with its text in ErrMsg, and that the side at risk is unchanged, which is the
 * buffer for a load and the file on disk for a save. Cases that need a FIFO, a kernel file or a
 * file-size limit are built only where the system has them.
 */
#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/zukfileio.h"
#include "fixtures.h"

namespace {

const std::string kOpenError = "ﾌｧｲﾙ %s は開けません";

// Goes through ReadByte, which adds Offset, so it gives the whole buffer only while Offset is 0,
// as it is wherever this is called.
TBytes BufferOf(TZukFileDump &dump)
{
    TBytes bytes(static_cast<size_t>(dump.GetSize()));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = dump.ReadByte(static_cast<std::int32_t>(i));
    return bytes;
}

std::string WithPath(std::string text, const std::string &path)
{
    // Only the first "%s" is replaced. Texts without one, such as the read error, pass through
    // unchanged, so every row can use the same check.
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, path);
    return text;
}

struct TLoadFailure {
    const char *Name;
    // Called inside the test, when the folder exists, and may also create the file, directory or
    // FIFO the row is about.
    std::function<std::string(TTempDir &)> MakePath; // returns the path to load
    std::string Text;                                // with %s for the path
};

void PrintTo(const TLoadFailure &failure, std::ostream *out)
{
    *out << failure.Name;
}

class LoadFailures : public testing::TestWithParam<TLoadFailure> {};

TEST_P(LoadFailures, ReportTheErrorAndKeepTheEarlierBuffer)
{
    TTempDir dir;
    const TBytes earlier = Pattern(100);
    WriteBytes(dir.Path("earlier.ztv"), earlier);
    TZukFileDump dump;
    dump.FileName = dir.Path("earlier.ztv");
    // This load gives the buffer something to lose; with an empty buffer, a failed load that
    // cleared it would go unnoticed.
    ASSERT_TRUE(dump.LoadFile());

    dump.FileName = GetParam().MakePath(dir);
    EXPECT_FALSE(dump.LoadFile());
    EXPECT_EQ(dump.ErrMsg, WithPath(GetParam().Text, dump.FileName));
    EXPECT_EQ(BufferOf(dump), earlier);
}

const TLoadFailure kLoadFailures[] = {
    TLoadFailure{"Missing", [](TTempDir &d) { return d.Path("missing.ztv"); }, kOpenError},
    TLoadFailure{"EmptyName", [](TTempDir &) { return std::string(); }, kOpenError},
    TLoadFailure{"Directory",
                 [](TTempDir &d) {
                     std::filesystem::create_directory(d.Path("dir.ztv"));
                     return d.Path("dir.ztv");
                 },
                 kOpenError},
#ifdef _WIN32
    // Reading the null device would give an empty file that is not there.
    TLoadFailure{"Device", [](TTempDir &) { return std::string("NUL"); }, kOpenError},
#else
    // Opening a FIFO with no writer would block a plain open for ever.
    TLoadFailure{"Fifo",
                 [](TTempDir &d) {
                     ::mkfifo(d.Path("fifo.ztv").c_str(), 0644);
                     return d.Path("fifo.ztv");
                 },
                 kOpenError},
    TLoadFailure{"Device", [](TTempDir &) { return std::string("/dev/zero"); }, kOpenError},
    // A file that holds less than its size says (as a file cut short while
    // it is read does): the reload before a patch must not keep half of it.
    TLoadFailure{"ShorterThanItsSize",
                 [](TTempDir &) {
                     // The kernel gives this file a size far above the few bytes of text in it,
                     // and the checks confirm that before the row relies on it. They are EXPECTs
                     // because an ASSERT returns without a value, which a lambda returning a
                     // string does not allow.
                     struct stat st {};
                     EXPECT_EQ(::stat("/sys/devices/system/cpu/online", &st), 0);
                     EXPECT_GT(st.st_size, 100);
                     return std::string("/sys/devices/system/cpu/online");
                 },
                 "ｽﾄﾘｰﾑからの読み込みｴﾗｰ"},
#endif
    // A sparse file of 3 GiB: refused before anything is read.
    TLoadFailure{"TooLarge",
                 [](TTempDir &d) {
                     WriteBytes(d.Path("huge.ztv"), {});
                     // 3 GiB is 3,221,225,472 bytes, above the 2,147,483,647 that a signed 32-bit
                     // size can hold. The ull matters, as 3 << 30 does not fit an int.
                     std::filesystem::resize_file(d.Path("huge.ztv"), 3ull << 30);
                     return d.Path("huge.ztv");
                 },
                 "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoadFailures, testing::ValuesIn(kLoadFailures),
                         [](const auto &info) { return std::string(info.param.Name); });

#ifndef _WIN32
// A file of the size already held is read again through a small window and
// compared: a reload cut short must leave the buffer whole, and one that
// completes must take every change, the last byte's too.
TEST(ZukFileDump, ReadingTheSameSizeAgainTakesEveryChangeOrNone)
{
    TTempDir dir;
    TZukFileDump dump;
    struct stat st {};
    ASSERT_EQ(::stat("/sys/devices/system/cpu/online", &st), 0); // holds less than its size says
    // Made exactly as long as the size the kernel file claims, so that the next load meets a
    // buffer of the same size and takes the comparing path.
    const TBytes earlier = Pattern(static_cast<size_t>(st.st_size), 2);
    WriteBytes(dir.Path("earlier.ztv"), earlier);
    dump.FileName = dir.Path("earlier.ztv");
    ASSERT_TRUE(dump.LoadFile());
    dump.FileName = "/sys/devices/system/cpu/online";
    EXPECT_FALSE(dump.LoadFile());
    EXPECT_EQ(dump.ErrMsg, "ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
    EXPECT_EQ(BufferOf(dump), earlier);

    // 2,621,443 bytes; the odd 3 keeps the end off any round block size.
    const size_t size = (5u << 20) / 2 + 3; // more than two windows
    const TBytes before = Pattern(size, 3);
    TBytes after = before;
    // Changes the first byte, one at 1.5 MiB and the last. XOR with a value other than zero alters
    // a byte whatever it held, so each of the three surely differs.
    for (const size_t at : {size_t{0}, (size_t{3} << 20) / 2, size - 1})
        after[at] ^= 0x5A;
    dump.FileName = dir.Path("big.ztv");
    WriteBytes(dump.FileName, before);
    ASSERT_TRUE(dump.LoadFile());
    // The size is the same as before, so a reload that went by size alone would keep the old
    // bytes.
    WriteBytes(dump.FileName, after);
    ASSERT_TRUE(dump.LoadFile());
    EXPECT_EQ(BufferOf(dump), after);
}
#endif

TEST(ZukFileDump, ByteWritesGrowAnEmptyBufferAndSaveWritesExactlyThem)
{
    TTempDir dir;
    TZukFileDump dump;
    // Each index equals the current size, so every write adds one byte at the end.
    for (std::int32_t i = 0; i < 4; ++i)
        dump.WriteByte(i == 3 ? 0xFD : 0xFF, i);
    EXPECT_EQ(dump.GetSize(), 4);
    dump.FileName = dir.Path("new.ztv");
    ASSERT_TRUE(dump.SaveFile());
    EXPECT_EQ(ReadBytes(dump.FileName), (TBytes{0xFF, 0xFF, 0xFF, 0xFD}));
}

TEST(ZukFileDump, OffsetMovesTheBaseOfWritesAndReads)
{
    TZukFileDump dump;
    dump.Offset = 16;
    dump.WriteByte(0xFF, 0);
    EXPECT_EQ(dump.GetSize(), 17);
    dump.Offset = 0;
    EXPECT_EQ(dump.ReadByte(16), 0xFF);
    EXPECT_EQ(dump.ReadByte(15), 0x00); // the gap reads as zero
    // 6 + 10 is position 16 again: Offset only shifts the index and does not move the stored
    // bytes.
    dump.Offset = 10;
    EXPECT_EQ(dump.ReadByte(6), 0xFF);
}

TEST(ZukFileDump, EveryWidthIsLittleEndianInEveryType)
{
    TZukFileDump dump;
    dump.WriteLong(-2, 0);
    dump.WriteULong(0x04030201u, 4);
    dump.WriteInt(0x0A0B0C0D, 8);
    dump.WriteUInt(0xF1F2F3F4u, 12);
    dump.WriteShort(-3, 16);
    dump.WriteUShort(0x1234, 18);
    dump.WriteByte(0xAB, 20);
    dump.WriteChar(-1, 21);
    // The writes lie end to end, four of 4 bytes, two of 2 and two of 1, which makes 22 bytes
    // without a gap.
    EXPECT_EQ(BufferOf(dump), (TBytes{0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x0D, 0x0C, 0x0B,
                                      0x0A, 0xF4, 0xF3, 0xF2, 0xF1, 0xFD, 0xFF, 0x34, 0x12, 0xAB, 0xFF}));
    EXPECT_EQ(dump.ReadLong(0), -2);
    // From here some bytes are read as another type than they were written in: the FE FF FF FF of
    // -2 is 0xFFFFFFFE when unsigned.
    EXPECT_EQ(dump.ReadULong(0), 0xFFFFFFFEu);
    EXPECT_EQ(dump.ReadInt(4), 0x04030201);
    EXPECT_EQ(dump.ReadUInt(12), 0xF1F2F3F4u);
    EXPECT_EQ(dump.ReadShort(16), -3);
    EXPECT_EQ(dump.ReadUShort(16), 0xFFFD);
    EXPECT_EQ(dump.ReadByte(21), 0xFF);
    EXPECT_EQ(dump.ReadChar(21), -1);
    // A wider write over existing bytes replaces only its own width.
    dump.WriteShort(0x5566, 1);
    // The first four bytes were FE FF FF FF. Writing 66 55 at 1 and 2 gives FE 66 55 FF, and the
    // neighbours on both sides stay.
    EXPECT_EQ(dump.ReadULong(0), 0xFF5566FEu);
}

TEST(ZukFileDump, ReadsAtAndPastTheEndTakeOnlyExistingBytes)
{
    TZukFileDump dump;
    dump.WriteUShort(0xBBAA, 0);
    EXPECT_EQ(dump.ReadULong(0), 0x0000BBAAu);
    // Of AA BB only BB lies at or after position 1; it becomes the lowest byte and the missing
    // ones count as zero.
    EXPECT_EQ(dump.ReadULong(1), 0x000000BBu);
    EXPECT_EQ(dump.ReadULong(2), 0u);
    EXPECT_EQ(dump.ReadULong(1000), 0u);
    // A negative start gives 0 outright, although three of the four bytes from -1 on would reach
    // into the buffer.
    EXPECT_EQ(dump.ReadULong(-1), 0u);
    // Reading past the end must not grow the buffer as a write does.
    EXPECT_EQ(dump.GetSize(), 2);
}

TEST(ZukFileDump, IndexPlusOffsetNeverOverflows)
{
    TZukFileDump dump;
    dump.Offset = INT32_MAX;
    // The sum is 4,294,967,294. Added in 32 bits it would wrap to -2 and pass for a negative
    // position, without the error checked next.
    dump.WriteByte(1, INT32_MAX); // past what a 32-bit buffer can hold
    EXPECT_EQ(dump.ErrMsg, "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました");
    EXPECT_EQ(dump.GetSize(), 0);
    dump.Offset = INT32_MIN;
    // The sum is -4,294,967,296, which wraps to 0 in 32 bits: the byte would then land at the
    // start and the size would become 1.
    dump.WriteByte(1, INT32_MIN); // negative position: nothing written
    EXPECT_EQ(dump.ReadByte(INT32_MIN), 0);
    EXPECT_EQ(dump.GetSize(), 0);
}

TEST(ZukFileDump, SaveOfAnEmptyBufferCreatesOrTruncates)
{
    TTempDir dir;
    TZukFileDump dump;
    dump.FileName = dir.Path("new.ztv");
    ASSERT_TRUE(dump.SaveFile());
    EXPECT_TRUE(ReadBytes(dump.FileName).empty());
    // Saving an empty buffer is no failure: the 64 bytes already there have to be cut to none.
    WriteBytes(dir.Path("old.ztv"), Pattern(64));
    dump.FileName = dir.Path("old.ztv");
    ASSERT_TRUE(dump.SaveFile());
    EXPECT_TRUE(ReadBytes(dump.FileName).empty());
}

#ifndef _WIN32 // no file-size limit there
TEST(ZukFileDump, SaveThatFailsPartWayKeepsTheOldContent)
{
    TTempDir dir;
    const TBytes old = Pattern(4096, 7);
    WriteBytes(dir.Path("save.ztv"), old);
    TZukFileDump dump;
    // A text set beforehand shows that a failure replaces ErrMsg and does not add to it.
    dump.ErrMsg = "earlier";
    dump.FileName = dir.Path("save.ztv");
    dump.WriteByte(1, 64 * 1024 - 1); // 64 KiB to write, 16 KiB allowed
    bool saved = true;
    WithFileSizeLimit(16 * 1024, [&] { saved = dump.SaveFile(); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(dump.ErrMsg, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
    // Had the save shortened or overwritten the file in place, the old 4096 bytes would be lost by
    // the time the limit stops it.
    EXPECT_EQ(ReadBytes(dir.Path("save.ztv")), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"save.ztv"});
}
#endif

TEST(ZukFileDump, WriteProtectedFileFailsWithTheCreateErrorAndKeepsItsContent)
{
    TTempDir dir;
    const std::string path = dir.Path("save.ztv");
    const TBytes old = Pattern(32);
    WriteBytes(path, old);
    TZukFileDump dump;
    dump.FileName = path;
    ASSERT_TRUE(dump.LoadFile());
    // Makes the buffer differ from the file, so a save that got through in spite of the protection
    // would show in the content.
    dump.WriteByte(0xFF, 0);
    {
        // The block ends the guard's life before the file is read back and the folder goes away.
        TWriteProtect protect(path);
        EXPECT_FALSE(dump.SaveFile());
    }
    EXPECT_EQ(dump.ErrMsg, WithPath("ﾌｧｲﾙ %s を作成できません", path));
    EXPECT_EQ(ReadBytes(path), old);
}

// A device, or on POSIX a FIFO made in the test's folder (an empty path).
class SaveToANonRegularFile : public testing::TestWithParam<const char *> {};

TEST_P(SaveToANonRegularFile, FailsWithoutBlocking)
{
    TZukFileDump dump;
    dump.WriteByte(1, 0);
    std::string path = GetParam();
#ifndef _WIN32
    TTempDir dir;
    // The FIFO's path depends on a folder made at run time, which the list of parameters cannot
    // know, so an empty string stands for it.
    if (path.empty()) {
        path = dir.Path("fifo.ztv");
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    }
#endif
    dump.FileName = path;
    // Opening a FIFO for writing waits for a reader, and there is none here: a plain open would
    // hang the test instead of failing it.
    EXPECT_FALSE(dump.SaveFile());
    EXPECT_EQ(dump.ErrMsg, WithPath("ﾌｧｲﾙ %s を作成できません", path));
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Targets, SaveToANonRegularFile, testing::Values("NUL"),
                         [](const auto &) { return std::string("NullDevice"); });
#else
// The first character picks the name: for "" it is the terminating zero, hence Fifo.
INSTANTIATE_TEST_SUITE_P(Targets, SaveToANonRegularFile, testing::Values("", "/dev/null"),
                         [](const auto &info) { return std::string(*info.param ? "NullDevice" : "Fifo"); });
#endif

TEST(ZukFileDump, SuccessDoesNotClearErrMsg)
{
    TTempDir dir;
    TZukFileDump dump;
    dump.FileName = dir.Path("missing.ztv");
    ASSERT_FALSE(dump.LoadFile());
    const std::string failure = dump.ErrMsg;
    dump.FileName = dir.Path("made.ztv");
    // The failed load left the buffer empty, so this creates an empty file, and loading that
    // counts as success too.
    ASSERT_TRUE(dump.SaveFile());
    ASSERT_TRUE(dump.LoadFile());
    EXPECT_EQ(dump.ErrMsg, failure);
}

} // namespace
