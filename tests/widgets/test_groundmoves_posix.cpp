// The save file changes under the main window between "ファイル読み込み" and
// "ファイル書き込み": the command says it cannot read it again or write it, does
// not hang, and touches nothing else.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures.h"
#include "forms/Unit1.h"
#include "recorder.h"

namespace fs = std::filesystem;

namespace {

// Each row pairs one change on disk with the message and the directory listing expected after it.
// The single test body fills a folder with a save, an earlier backup and an unrelated file, loads
// the save through the form, runs the row's Move and clicks the write button. It then checks the
// recorded message, the listing and the bytes of the two bystander files.
struct TGroundMove {
    const char *Name;
    std::function<void(const std::string &save)> Move;
    std::string Message;           // %s: the save's path
    // Relative to the test's root and in sorted order, folders included: "game/DATA1.BAK" precedes
    // "game/DATA1.ztv" because 'B' sorts before 'z'.
    std::vector<std::string> Left; // what is in the test's directory afterwards
};

void PrintTo(const TGroundMove &c, std::ostream *out)
{
    *out << c.Name;
}

class GroundMoves : public testing::TestWithParam<TGroundMove> {};

TEST_P(GroundMoves, TheWriteFailsWithItsErrorAndTouchesNothingElse)
{
    TTempDir dir;
    const std::string folder = dir.Path("game"), save = folder + "/DATA1.ztv";
    ASSERT_TRUE(fs::create_directory(folder));
    // Unlike the save's own pattern, so a backup overwritten with the save would be noticed.
    const TBytes previousBackUp = Pattern(10, 2), other = Pattern(20, 3);
    WriteBytes(save, Pattern(64, 1));
    WriteBytes(folder + "/DATA1.BAK", previousBackUp);
    WriteBytes(folder + "/OTHER.ztv", other);

    TMessageRecorder messages;
    TForm1 form;
    // Set before the click, which runs the load at once.
    AnswerNextFileDialog(save.c_str());
    form.Button1->click();
    ASSERT_TRUE(form.Button2->isEnabled());
    form.CheckBox1->setChecked(true);
    GetParam().Move(save);
    form.Button2->click();

    // Fatal, since the next line indexes the first message.
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, FormatS(GetParam().Message, save));
    std::vector<std::string> left;
    for (const auto &entry : fs::recursive_directory_iterator(dir.Root()))
        left.push_back(fs::relative(entry.path(), dir.Root()).string());
    // Directory iteration has no specified order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, GetParam().Left);
    // When the move removed the folder there is nothing to read; the empty listing already covers
    // that case.
    if (fs::exists(folder)) {
        EXPECT_EQ(ReadBytes(folder + "/DATA1.BAK"), previousBackUp);
        EXPECT_EQ(ReadBytes(folder + "/OTHER.ztv"), other);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroundMoves,
    testing::Values(TGroundMove{"ReplacedByADirectory",
                                [](const std::string &save) {
                                    fs::remove(save);
                                    fs::create_directory(save);
                                    // Shows up in the listing, so deleting or replacing the
                                    // directory would fail the test.
                                    WriteBytes(save + "/kept", Pattern(5, 4));
                                },
                                "ﾌｧｲﾙ %s は開けません",
                                {"game", "game/DATA1.BAK", "game/DATA1.ztv", "game/DATA1.ztv/kept",
                                 "game/OTHER.ztv"}},
                    // Opening a FIFO to copy, read or write it would wait for a partner for ever.
                    TGroundMove{"ReplacedByAFifo",
                                [](const std::string &save) {
                                    // mkfifo fails if the path still exists.
                                    fs::remove(save);
                                    ASSERT_EQ(::mkfifo(save.c_str(), 0644), 0);
                                },
                                "ﾌｧｲﾙ %s は開けません",
                                {"game", "game/DATA1.BAK", "game/DATA1.ztv", "game/OTHER.ztv"}},
                    TGroundMove{"ItsFolderRemoved",
                                [](const std::string &save) { fs::remove_all(save.substr(0, save.rfind('/'))); },
                                "データが他のプログラムによって変更されたため、書き換えませんでした。",
                                {}}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
