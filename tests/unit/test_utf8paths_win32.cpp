// Saves in the code page pelnax.exe runs in: its manifest makes the ANSI code
// page UTF-8, so names outside code page 932 and paths of more than 260 bytes
// reach the file services.

#include <gtest/gtest.h>
#include <windows.h>

#include "components/zukbkup.h"
#include "components/zukfileio.h"
#include "fixtures.h"
#include "write_steps.h"

namespace {

// Made through the wide-character call in the extended-length form, which
// takes a folder of any depth on every Windows.
void MakeFolder(const std::string &path)
{
    std::wstring wide(path.size(), L'\0');
    wide.resize(::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                                      static_cast<int>(wide.size())));
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + wide).c_str(), nullptr)) << path;
}

class Utf8Windows : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::GetACP(), unsigned(CP_UTF8)) << "needs pelnax.exe's manifest"; }

    TTempDir dir;
    const TBytes original = Pattern(300, 7);
    const TBytes patched = [this] {
        TBytes bytes = original;
        bytes[0] = bytes[1] = bytes[2] = 0xFF;
        bytes[3] = 0xFD;
        return bytes;
    }();
};

// Korean and an emoji: no ANSI name at all in code page 932.
TEST_F(Utf8Windows, ASaveInAFolderOutsideCodePage932IsOpenedBackedUpAndPatched)
{
    const std::string folder = dir.Root() + "\\세이브 😀";
    MakeFolder(folder);
    const std::string save = folder + "\\데이터１.ztv";
    WriteBytes(save, original);
    TZukFileDump opened;
    opened.FileName = save;
    ASSERT_TRUE(opened.LoadFile()) << opened.ErrMsg;
    EXPECT_EQ(opened.GetSize(), 300);
    TZukBackUpFile backUp;
    EXPECT_EQ(WriteAsThePlayer(save, backUp), "データを書き換えました。");
    EXPECT_EQ(backUp.BackUpFileName, folder + "\\데이터１.BAK");
    EXPECT_EQ(ReadBytes(save), patched);
    EXPECT_EQ(ReadBytes(folder + "\\데이터１.BAK"), original);
    EXPECT_EQ(EntriesOf(folder), (std::vector<std::string>{"데이터１.BAK", "데이터１.ztv"}));
}

// Two folders below the temporary one, together past 260 bytes (90
// full-width characters), or past MAX_PATH characters: the backup is beside
// the save and no other folder gains a file.
struct TDepth {
    const char *Label;
    std::string First, Second;
};

void PrintTo(const TDepth &row, std::ostream *out)
{
    *out << row.Label;
}

class Utf8WindowsDeepSave : public Utf8Windows, public testing::WithParamInterface<TDepth> {};

TEST_P(Utf8WindowsDeepSave, IsBackedUpBesideItself)
{
    const auto &[label, first, second] = GetParam();
    const std::string outer = dir.Root() + "\\" + first, folder = outer + "\\" + second;
    MakeFolder(outer);
    MakeFolder(folder);
    const std::string save = folder + "\\DATA1.ztv";
    ASSERT_GT(save.size(), 260u);
    TZukBackUpFile backUp;
    {
        TZukFileDump seed;
        seed.FileName = save;
        for (std::size_t i = 0; i < original.size(); ++i)
            seed.WriteByte(original[i], static_cast<std::int32_t>(i));
        ASSERT_TRUE(seed.SaveFile()) << seed.ErrMsg;
    }
    EXPECT_EQ(WriteAsThePlayer(save, backUp), "データを書き換えました。") << save;
    EXPECT_EQ(backUp.BackUpFileName, folder + "\\DATA1.BAK");
    EXPECT_EQ(EntriesOf(folder), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
    EXPECT_EQ(EntriesOf(outer), std::vector<std::string>{second});
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{first});
    TZukFileDump reread;
    reread.FileName = save;
    ASSERT_TRUE(reread.LoadFile());
    EXPECT_EQ(reread.ReadLong(0), static_cast<std::int32_t>(0xFDFFFFFF));
    reread.FileName = folder + "\\DATA1.BAK";
    ASSERT_TRUE(reread.LoadFile());
    EXPECT_EQ(reread.ReadByte(0), original[0]);
}

INSTANTIATE_TEST_SUITE_P(Depths, Utf8WindowsDeepSave,
                         testing::Values(TDepth{"PastTwoHundredSixtyBytes", Repeat("ソ", 45), Repeat("セーブ", 15)},
                                         TDepth{"PastMaxPathCharacters", std::string(120, 'd'),
                                                std::string(120, 'e')}),
                         [](const auto &info) { return std::string(info.param.Label); });

// A backup name longer than a name may be: the backup fails with its text,
// before the save is touched, and nothing lands elsewhere.
TEST_F(Utf8Windows, ABackupNameTooLongForTheSystemFailsTheBackup)
{
    const std::string save = dir.Path(std::string(253, 'n'));
    WriteBytes(save, original);
    TZukBackUpFile backUp;
    EXPECT_EQ(WriteAsThePlayer(save, backUp), "バックアップ処理でエラーが発生しました。");
    EXPECT_EQ(ReadBytes(save), original);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{std::string(253, 'n')});
}

} // namespace
