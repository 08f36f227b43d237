// The undo of ＣＧモード: the four bytes the patch replaced, read from the
// save's own backup, go back, and everything the game saved since stays. It is
// offered only on a patched save whose backup is not patched too, and the
// backup stays as it is, so that writing the patch again undoes the undo.

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "commands/writecommand.h"
#include "fixtures.h"

namespace {

const TBytes kOriginal = Pattern(64);

// What the folder holds before the undo, and what the game does meanwhile.
struct TUndoCase {
    const char *Label;
    std::optional<TBytes> Save; // before the load
    std::optional<TBytes> BackUp;
    std::optional<TBytes> SavedSince; // what the game saved after the load, before the undo
    bool ChangedDuringTheUndo;        // the game writes once the undo has reloaded
    TWriteOutcome Outcome;
    std::optional<TBytes> SaveAfter; // when not the save as it was
};

void PrintTo(const TUndoCase &c, std::ostream *out)
{
    *out << c.Label;
}

TBytes WithProgress(TBytes bytes)
{
    bytes[40] ^= 0x5A; // the game's own bytes, past the patched four
    return bytes;
}

const TUndoCase kUndoCases[] = {
    {"PatchedWithABackUp", Patched(kOriginal), kOriginal, {}, false, TWriteOutcome::Undone, kOriginal},
    {"PatchedAndSavedSince", Patched(kOriginal), kOriginal, WithProgress(Patched(kOriginal)), false,
     TWriteOutcome::Undone, WithProgress(kOriginal)},
    {"NotPatched", kOriginal, kOriginal, {}, false, TWriteOutcome::NotPatched, {}},
    {"NoBackUp", Patched(kOriginal), {}, {}, false, TWriteOutcome::NoBackUp, {}},
    {"ABackUpTooShort", Patched(kOriginal), TBytes{1, 2, 3}, {}, false, TWriteOutcome::NoBackUp, {}},
    {"APatchedBackUp", Patched(kOriginal), Patched(kOriginal), {}, false, TWriteOutcome::BackUpPatched, {}},
    {"ChangedDuringTheUndo",
     Patched(kOriginal),
     kOriginal,
     {},
     true,
     TWriteOutcome::SaveChanged,
     WithProgress(Patched(kOriginal))},
};

class Undo : public testing::TestWithParam<TUndoCase> {};

TEST_P(Undo, PutsBackOnlyThePatchedBytesOrSaysWhyNot)
{
    const TUndoCase &c = GetParam();
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv"), backUpName = dir.Path("DATA1.BAK");
    WriteBytes(save, *c.Save);
    if (c.BackUp)
        WriteBytes(backUpName, *c.BackUp);
    TZukFileDump dump;
    dump.FileName = save;
    ASSERT_TRUE(dump.LoadFile());
    if (c.SavedSince)
        WriteBytes(save, *c.SavedSince);
    const TBytes before = ReadBytes(save);
    TZukBackUpFile backUp;
    EXPECT_EQ(UndoState(save, kCgModeWrites, dump, backUp),
              c.ChangedDuringTheUndo ? TWriteOutcome::Undone : c.Outcome);

    const TWriteResult result = RunUndoCommand(save, kCgModeWrites, dump, backUp, [&](TWriteStep) {
        if (c.ChangedDuringTheUndo)
            WriteBytes(save, WithProgress(Patched(kOriginal)));
    });
    EXPECT_EQ(result.Outcome, c.Outcome) << result.ErrMsg;
    EXPECT_EQ(result.Done(), c.Outcome == TWriteOutcome::Undone || c.Outcome == TWriteOutcome::NotPatched)
        << "a save not patched is as the undo would leave it";
    EXPECT_EQ(ReadBytes(save), c.SaveAfter.value_or(before));
    if (c.BackUp) {
        EXPECT_EQ(ReadBytes(backUpName), *c.BackUp) << "the backup is no longer the pristine copy";
    }
    EXPECT_FALSE(ShownText(result).empty()) << "an outcome that says nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, Undo, testing::ValuesIn(kUndoCases),
                         [](const auto &info) { return std::string(info.param.Label); });

// The undo is itself undone by the write, with no new backup.
TEST(UndoAndWrite, TakeEachOtherBackWithTheBackUpKept)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    WriteBytes(save, kOriginal);
    TZukFileDump dump;
    TZukBackUpFile backUp;
    ASSERT_EQ(RunWriteCommand(save, kCgModeWrites, dump, backUp).Outcome, TWriteOutcome::Written);
    ASSERT_EQ(RunUndoCommand(save, kCgModeWrites, dump, backUp).Outcome, TWriteOutcome::Undone);
    EXPECT_EQ(ReadBytes(save), kOriginal);
    EXPECT_EQ(ShownText(RunWriteCommand(save, kCgModeWrites, dump, backUp)), "データを書き換えました。");
    EXPECT_EQ(ReadBytes(save), Patched(kOriginal));
    EXPECT_EQ(ShownText(RunWriteCommand(save, kCgModeWrites, dump, backUp)), "すでにＣＧモードになっています。");
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), kOriginal);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

} // namespace
