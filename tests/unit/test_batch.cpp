// The command line's work on several saves at once: one line for each, on the
// stream of its outcome, and an exit status that says whether any was refused.

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "fixtures.h"

namespace {

struct TBatchRun {
    int Status;
    std::string Done, Refused;
};

TBatchRun Batch(TBatchAction action, const std::vector<std::string> &saves)
{
    std::ostringstream done, refused;
    const int status = RunBatch(action, saves, done, refused);
    return {status, done.str(), refused.str()};
}

TEST(Batch, PatchesEverySaveItCanAndSaysWhichItCouldNot)
{
    TTempDir dir;
    const std::string one = dir.Path("DATA1.ztv"), two = dir.Path("DATA2.ztv"), patched = dir.Path("DATA3.ztv"),
                      missing = dir.Path("DATA4.ztv");
    WriteBytes(one, Pattern(64, 1));
    WriteBytes(two, Pattern(64, 2));
    WriteBytes(patched, Patched(Pattern(64, 3)));

    const TBatchRun run = Batch(TBatchAction::Patch, {one, missing, two, patched});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Done,
              one + ": データを書き換えました。\n" + two + ": データを書き換えました。\n" + patched
                  + ": すでにＣＧモードになっています。\n");
    EXPECT_EQ(run.Refused, missing + ": ﾌｧｲﾙ " + missing + " は開けません\n");
    EXPECT_EQ(ReadBytes(one), Patched(Pattern(64, 1)));
    EXPECT_EQ(ReadBytes(two), Patched(Pattern(64, 2)));
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), Pattern(64, 1));
    EXPECT_EQ(dir.Entries(),
              (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv", "DATA2.BAK", "DATA2.ztv", "DATA3.ztv"}));

    const TBatchRun status = Batch(TBatchAction::Status, {one, dir.Path("DATA1.BAK")});
    EXPECT_EQ(status.Status, 0);
    EXPECT_EQ(status.Done, one + ": patched\n" + dir.Path("DATA1.BAK") + ": not patched\n");

    const TBatchRun undo = Batch(TBatchAction::Undo, {one, patched});
    EXPECT_EQ(undo.Status, 1) << "a save without a backup cannot be undone";
    EXPECT_EQ(undo.Done, one + ": 元に戻しました。\n");
    EXPECT_EQ(undo.Refused,
              patched + ": バックアップファイル " + dir.Path("DATA3.BAK") + " がないため、元に戻せません。\n");
    EXPECT_EQ(ReadBytes(one), Pattern(64, 1));
}

TEST(Batch, EverySaveDoneIsAZeroStatus)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    WriteBytes(save, Pattern(64));
    EXPECT_EQ(Batch(TBatchAction::Patch, {save}).Status, 0);
    EXPECT_EQ(Batch(TBatchAction::Patch, {save}).Status, 0) << "patched already is done";
    EXPECT_EQ(Batch(TBatchAction::Status, {save}).Status, 0);
}

} // namespace
