// The write command on real files: backup, reload, patch, save, message.

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures.h"
#include "forms/Unit1.h"
#include "platform/qt/application.h"
#include "recorder.h"

namespace {

// The bytes the command writes over the start of a save, in file order.
const Bytes kMark = {0xFF, 0xFF, 0xFF, 0xFD};
const std::string kDone = "データを書き換えました。";

// The save as the command should leave it: the first four bytes set, the
// rest carried through.
Bytes Patched(Bytes content)
{
    // A shorter save grows to the length of the mark: {0x12, 0x34} becomes four bytes, and the
    // copy then overwrites them all, so the zeros added by resize never show. An empty save ends
    // as the mark alone.
    if (content.size() < kMark.size())
        content.resize(kMark.size());
    std::copy(kMark.begin(), kMark.end(), content.begin());
    return content;
}

// The directory comes first because both paths are built from it, and the form comes last so that
// it is destroyed before the recorder and the files it works with.
class WriteCommand : public testing::Test {
protected:
    void Load(const std::string &typed)
    {
        AnswerNextFileDialog(typed.c_str());
        form.Button1->click();
        // Button2 is what the tests click next; while disabled it would ignore click() and the
        // later failures would mislead.
        ASSERT_TRUE(form.Button2->isEnabled()) << "loading " << typed;
    }
    void ExpectOnePlainMessage(const std::string &text)
    {
        EXPECT_EQ(messages.Shown,
                  (std::vector<TShownMessage>{{text, TApplication::Title(), TMsgIcon::None, TMsgButtons::Ok}}));
        // Emptied so that a test can click again and still expect exactly one message.
        messages.Shown.clear();
    }
    TempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    const std::string bak = dir.Path("DATA1.BAK");
    TMessageRecorder messages;
    TForm1 form;
};

TEST_F(WriteCommand, WithNoOptionTickedComplainsAndWritesNothing)
{
    const Bytes content = Pattern(16);
    WriteBytes(save, content);
    Load(save);
    form.Button2->click();
    EXPECT_EQ(messages.Shown, (std::vector<TShownMessage>{
                                  {"一つもチェックされてません", "チェックエラー", TMsgIcon::Error, TMsgButtons::Ok}}));
    EXPECT_EQ(ReadBytes(save), content);
    // The listing shows that the complaint comes before the backup step: no DATA1.BAK was made.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"DATA1.ztv"});
}

struct SaveCase {
    const char *label;
    Bytes content;
};

// The parameter is added to the plain fixture here, so WriteCommand's own TEST_F tests need none.
class WriteCommandOn : public WriteCommand, public testing::WithParamInterface<SaveCase> {};

TEST_P(WriteCommandOn, BacksUpPatchesAndCanBeRepeated)
{
    const Bytes &content = GetParam().content;
    WriteBytes(save, content);
    Load(save);
    form.CheckBox1->setChecked(true);

    form.Button2->click();
    ExpectOnePlainMessage(kDone);
    EXPECT_EQ(ReadBytes(save), Patched(content));
    EXPECT_EQ(ReadBytes(bak), content);

    // Again: the save stays as it is, the backup now holds the patched file.
    form.Button2->click();
    ExpectOnePlainMessage(kDone);
    EXPECT_EQ(ReadBytes(save), Patched(content));
    // Each write makes a new backup of the file as it then is, so after the second one the
    // unpatched content is no longer on disk.
    EXPECT_EQ(ReadBytes(bak), Patched(content));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

// Lengths below, at and far above the four patched bytes. In the last case Patched(content) equals
// content, so the write has to go through without changing the save.
INSTANTIATE_TEST_SUITE_P(Sizes, WriteCommandOn,
                         testing::Values(SaveCase{"Empty", {}}, SaveCase{"TwoBytes", {0x12, 0x34}},
                                         SaveCase{"FourBytes", {1, 2, 3, 4}},
                                         SaveCase{"Larger", Pattern(70000)},
                                         SaveCase{"AlreadyPatched", {0xFF, 0xFF, 0xFF, 0xFD, 9, 8}}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(WriteCommand, PatchesWhatIsOnDiskNowOrTheLoadedFileWhenItIsGone)
{
    WriteBytes(save, Pattern(100, 1));
    Load(save);
    form.CheckBox1->setChecked(true);
    const Bytes now = Pattern(50, 2);
    // Length and pattern both differ from what was loaded, so a write from the old buffer would
    // leave 100 bytes instead of 50.
    WriteBytes(save, now);
    form.Button2->click();
    ExpectOnePlainMessage(kDone);
    EXPECT_EQ(ReadBytes(save), Patched(now));
    EXPECT_EQ(ReadBytes(bak), now);

    // Neither backup nor reload can be had; the patch still goes to the file.
    std::remove(save.c_str());
    std::remove(bak.c_str());
    form.Button2->click();
    ExpectOnePlainMessage(kDone);
    // The buffer now holds what the first write reloaded, hence `now` and not the 100 bytes loaded
    // at the start.
    EXPECT_EQ(ReadBytes(save), Patched(now));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"DATA1.ztv"});
}

TEST_F(WriteCommand, ABackupFailureIsSilent)
{
    const Bytes content = Pattern(30);
    WriteBytes(save, content);
    // The directory is made before the load, so the backup's name is already taken when the
    // command reaches it.
    ASSERT_EQ(::mkdir(bak.c_str(), 0755), 0); // a backup cannot replace a directory
    Load(save);
    form.CheckBox1->setChecked(true);
    form.Button2->click();
    ExpectOnePlainMessage(kDone);
    EXPECT_EQ(ReadBytes(save), Patched(content));
}

TEST_F(WriteCommand, AWriteProtectedSaveReportsTheCreateErrorAndKeepsItsContent)
{
    const Bytes content = Pattern(40);
    WriteBytes(save, content);
    Load(save);
    form.CheckBox1->setChecked(true);
    {
        // The block limits the protection to the click; the file is read again after it.
        WriteProtect protect(save);
        form.Button2->click();
    }
    ExpectOnePlainMessage("ﾌｧｲﾙ " + save + " を作成できません");
    EXPECT_EQ(ReadBytes(save), content);
    // The backup is made before the save is opened for writing, so it exists even though the write
    // failed.
    EXPECT_EQ(ReadBytes(bak), content);
}

// Qt's file dialog hands back a typed name with its trailing blanks, and here
// that names another file than the one without them.
TEST_F(WriteCommand, TrailingBlanksAreTrimmedForTheBackupOnly)
{
    const std::string typed = save + "  ";
    // Different patterns under the two names show which file each step touched.
    const Bytes trimmedContent = Pattern(20, 1), typedContent = Pattern(20, 2);
    WriteBytes(save, trimmedContent);
    WriteBytes(typed, typedContent);
    Load(typed);
    EXPECT_EQ(form.StatusBar1->PanelText(0), typed);
    form.CheckBox1->setChecked(true);
    form.Button2->click();
    ExpectOnePlainMessage(kDone);
    EXPECT_EQ(form.ZukBackUpFile1.OrgFileName, save);
    EXPECT_EQ(form.ZukBackUpFile1.BackUpFileName, bak);
    // The backup step works with the trimmed name, so it copies the other file. The patch goes to
    // the name as typed, and the file without blanks keeps its content.
    EXPECT_EQ(ReadBytes(bak), trimmedContent);
    EXPECT_EQ(ReadBytes(typed), Patched(typedContent));
    EXPECT_EQ(ReadBytes(save), trimmedContent);
}

} // namespace
