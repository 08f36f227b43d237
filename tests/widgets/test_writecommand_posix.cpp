// The write command on real files: reload, backup, patch, save, message.

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "forms/Unit1.h"
#include "platform/core/sysutils.h"
#include "platform/qt/application.h"
#include "recorder.h"

namespace {

const TBytes kMark = {0xFF, 0xFF, 0xFF, 0xFD};
const std::string kDone = "データを書き換えました。";
const std::string kChanged = "データが他のプログラムによって変更されたため、書き換えませんでした。";
const std::string kAlreadyPatched = "すでにＣＧモードになっています。";
const std::string kBackUpError = "バックアップ処理でエラーが発生しました。";

// Which file a path names now; a save renamed over it is another.
ino_t Inode(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class WriteCommand : public testing::Test {
protected:
    void Load(const std::string &typed)
    {
        AnswerNextFileDialog(typed.c_str());
        form.Button1->click();
        ASSERT_TRUE(form.Button2->isEnabled()) << "loading " << typed;
    }
    void ExpectOnePlainMessage(const std::string &text)
    {
        EXPECT_EQ(messages.Shown,
                  (std::vector<TShownMessage>{{text, TApplication::Title(), TMsgIcon::None, TMsgButtons::Ok}}));
        messages.Shown.clear();
    }
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    const std::string bak = dir.Path("DATA1.BAK");
    TMessageRecorder messages;
    TForm1 form;
};

TEST_F(WriteCommand, WithNoOptionTickedComplainsAndWritesNothing)
{
    const TBytes content = Pattern(16);
    WriteBytes(save, content);
    Load(save);
    form.Button2->click();
    EXPECT_EQ(messages.Shown,
              (std::vector<TShownMessage>{
                  {"一つもチェックされてません", "チェックエラー", TMsgIcon::Error, TMsgButtons::Ok}}));
    EXPECT_EQ(ReadBytes(save), content);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"DATA1.ztv"});
}

struct TSaveCase {
    const char *Label;
    TBytes Content;
};

void PrintTo(const TSaveCase &row, std::ostream *out)
{
    *out << row.Label;
}

class WriteCommandOn : public WriteCommand, public testing::WithParamInterface<TSaveCase> {};

// The backup keeps the file as it was before its first patch: a write that
// would change nothing leaves both files alone, and says that the save is
// patched already. The save stays the one file, patched in place.
TEST_P(WriteCommandOn, BacksUpPatchesAndKeepsTheOriginalWhenRepeated)
{
    const TBytes &content = GetParam().Content;
    const bool alreadyPatched = Patched(content) == content;
    WriteBytes(save, content);
    const ino_t inode = Inode(save);
    Load(save);
    form.CheckBox1->setChecked(true);

    form.Button2->click();
    ExpectOnePlainMessage(alreadyPatched ? kAlreadyPatched : kDone);
    EXPECT_EQ(ReadBytes(save), Patched(content));
    EXPECT_EQ(Inode(save), inode) << "the save was replaced";
    const std::vector<std::string> files = alreadyPatched ? std::vector<std::string>{"DATA1.ztv"}
                                                          : std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"};
    EXPECT_EQ(dir.Entries(), files);

    for (int again = 0; again < 2; ++again) {
        form.Button2->click();
        ExpectOnePlainMessage(kAlreadyPatched);
        EXPECT_EQ(ReadBytes(save), Patched(content));
        EXPECT_EQ(Inode(save), inode);
        if (!alreadyPatched) {
            EXPECT_EQ(ReadBytes(bak), content);
        }
        EXPECT_EQ(dir.Entries(), files);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteCommandOn,
                         testing::Values(TSaveCase{"Empty", {}}, TSaveCase{"TwoBytes", {0x12, 0x34}},
                                         TSaveCase{"FourBytes", {1, 2, 3, 4}},
                                         TSaveCase{"ThreeOfFourSet", {0xFF, 0xFF, 0xFF, 0xFE, 7}},
                                         TSaveCase{"Larger", Pattern(70000)},
                                         TSaveCase{"AlreadyPatched", {0xFF, 0xFF, 0xFF, 0xFD, 9, 8}}),
                         [](const auto &info) { return std::string(info.param.Label); });

TEST_F(WriteCommand, PatchesWhatIsOnDiskNowAndNothingOnceItIsGone)
{
    WriteBytes(save, Pattern(100, 1));
    Load(save);
    form.CheckBox1->setChecked(true);
    const TBytes now = Pattern(50, 2);
    WriteBytes(save, now);
    form.Button2->click();
    ExpectOnePlainMessage(kDone);
    EXPECT_EQ(ReadBytes(save), Patched(now));
    EXPECT_EQ(ReadBytes(bak), now);

    // A save gone since its load was removed or replaced by another program
    // (the game, saving under a new name first): the loaded copy, older than
    // whatever comes next, goes nowhere.
    std::remove(save.c_str());
    std::remove(bak.c_str());
    form.Button2->click();
    ExpectOnePlainMessage(kChanged);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// A load that fails keeps the earlier file's bytes in the buffer; the write
// to the newly chosen name must not put them there.
struct TFailedLoad {
    const char *Label;
    void (*Make)(const std::string &other); // what the other file is
    bool Cancelled;                         // the file dialog, else `other` is typed into it
    const char *Error;                      // "%s" is what was typed
};

void PrintTo(const TFailedLoad &row, std::ostream *out)
{
    *out << row.Label;
}

class WriteCommandAfter : public WriteCommand, public testing::WithParamInterface<TFailedLoad> {};

TEST_P(WriteCommandAfter, AFailedLoadTheWriteShowsTheReloadsErrorAndWritesNothing)
{
    const TFailedLoad &row = GetParam();
    const std::string other = dir.Path("DATA2.ztv");
    const TBytes content = Pattern(24);
    WriteBytes(save, content);
    Load(save);
    form.CheckBox1->setChecked(true);
    row.Make(other);
    const std::vector<std::string> before = dir.Entries();
    AnswerNextFileDialog(row.Cancelled ? nullptr : other.c_str());
    form.Button1->click();
    const std::string error = FormatS(row.Error, row.Cancelled ? "" : other);
    ExpectOnePlainMessage(error);
    EXPECT_TRUE(form.Button2->isEnabled());

    form.Button2->click();
    ExpectOnePlainMessage(error);
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_EQ(ReadBytes(save), content);
    struct stat st {};
    if (::stat(other.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        EXPECT_EQ(st.st_size, 1ll << 31);
        const int fd = ::open(other.c_str(), O_RDONLY);
        unsigned char head[4] = {1, 1, 1, 1};
        EXPECT_EQ(::read(fd, head, 4), 4);
        ::close(fd);
        EXPECT_EQ(TBytes(head, head + 4), TBytes(4, 0)) << "patched";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, WriteCommandAfter,
    testing::Values(TFailedLoad{"Missing", [](const std::string &) {}, false, "ﾌｧｲﾙ %s は開けません"},
                    // The dialog opens a folder rather than return it; a FIFO is as far from a file.
                    TFailedLoad{"AFifo",
                                [](const std::string &other) { ASSERT_EQ(::mkfifo(other.c_str(), 0644), 0); }, false,
                                "ﾌｧｲﾙ %s は開けません"},
                    TFailedLoad{"TwoGiB",
                                [](const std::string &other) {
                                    WriteBytes(other, {});
                                    ASSERT_EQ(::truncate(other.c_str(), 1ll << 31), 0);
                                },
                                false, "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました"},
                    TFailedLoad{"Cancelled", [](const std::string &) {}, true, "ﾌｧｲﾙ %s は開けません"}),
    [](const auto &info) { return std::string(info.param.Label); });

// No patch without a backup: the original would then be in neither file.
TEST_F(WriteCommand, ABackupThatFailsStopsTheWriteWithItsError)
{
    const TBytes content = Pattern(30), previous = Pattern(8, 5);
    WriteBytes(save, content);
    Load(save);
    form.CheckBox1->setChecked(true);

    ASSERT_EQ(::mkdir(bak.c_str(), 0755), 0); // a backup cannot replace a directory
    form.Button2->click();
    ExpectOnePlainMessage(kBackUpError);
    EXPECT_EQ(ReadBytes(save), content);
    ASSERT_EQ(::rmdir(bak.c_str()), 0);

    // A copy cut short, as on a full disk.
    WriteBytes(bak, previous);
    WithFileSizeLimit(10, [&] { form.Button2->click(); });
    ExpectOnePlainMessage(kBackUpError);
    EXPECT_EQ(ReadBytes(save), content);
    EXPECT_EQ(ReadBytes(bak), previous);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

TEST_F(WriteCommand, AWriteProtectedSaveReportsTheCreateErrorAndKeepsItsContent)
{
    const TBytes content = Pattern(40);
    WriteBytes(save, content);
    Load(save);
    form.CheckBox1->setChecked(true);
    {
        TWriteProtect protect(save);
        form.Button2->click();
    }
    ExpectOnePlainMessage("ﾌｧｲﾙ " + save + " を作成できません");
    EXPECT_EQ(ReadBytes(save), content);
    EXPECT_FALSE(std::filesystem::exists(bak)) << "backed up, yet the save could not be written";
}

// Qt's file dialog hands back a typed name with its trailing blanks, and here
// that names another file than the one without them.
TEST_F(WriteCommand, BackupReloadAndSaveAllUseThePathAsChosen)
{
    const std::string typed = save + "  ";
    const TBytes untypedContent = Pattern(20, 1), typedContent = Pattern(20, 2);
    WriteBytes(save, untypedContent);
    WriteBytes(typed, typedContent);
    Load(typed);
    EXPECT_EQ(form.StatusBar1->PanelText(0), typed);
    form.CheckBox1->setChecked(true);
    form.Button2->click();
    ExpectOnePlainMessage(kDone);
    EXPECT_EQ(form.ZukBackUpFile1.BackUpFileName, bak);
    EXPECT_EQ(ReadBytes(bak), typedContent);
    EXPECT_EQ(ReadBytes(typed), Patched(typedContent));
    EXPECT_EQ(ReadBytes(save), untypedContent);
}

} // namespace
