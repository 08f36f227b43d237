#pragma once
// The write command's file work, below the windows and free of Qt, so that
// the window, the benchmark and the tests that kill or fail it all run the
// one procedure: reload, unchanged check, backup, patch, save, all on the one
// file held open from the reload to the save.

#include <cstdint>
#include <functional>
#include <vector>

#include "components/zukbkup.h"
#include "components/zukfileio.h"

struct TByteWrite {
    std::int32_t Offset; // from the start of the file
    std::uint8_t Value;
};

// The option ＣＧモード: the first four bytes set to FF FF FF FD.
extern const std::vector<TByteWrite> kCgModeWrites;

// SaveChanged: another program (the game) wrote, replaced, renamed or removed
// the save between its load and its patch; nothing of the stale copy was
// written, and the save is as that program left it. Unchanged: the save had
// the writes already, and nothing was written, not even a backup. The undo's
// own: Undone, and NotPatched, NoBackUp, BackUpPatched when there is nothing
// it may put back.
enum class TWriteOutcome {
    Written,
    Unchanged,
    ReloadFailed,
    BackUpFailed,
    SaveFailed,
    SaveChanged,
    Undone,
    NotPatched,
    NoBackUp,
    BackUpPatched,
};

struct TWriteResult {
    TWriteOutcome Outcome;
    // Why it was refused or failed (the failing component's ErrMsg); empty
    // when written, unchanged or undone.
    AnsiString ErrMsg;
    // Whether the save now is as asked: written or patched already, undone
    // or not patched at all.
    bool Done() const
    {
        return Outcome == TWriteOutcome::Written || Outcome == TWriteOutcome::Unchanged
            || Outcome == TWriteOutcome::Undone || Outcome == TWriteOutcome::NotPatched;
    }
};

// What the user is shown of it: the outcome's own text, or why.
AnsiString ShownText(const TWriteResult &result);

// The points of the procedure where another program may come between its
// steps; the tests put one there.
enum class TWriteStep { Reloaded, BackedUp };

// Patches the file at `path` (exactly as chosen) with `writes`, in their
// order, after backing it up with `backUp`; `dump` holds the file as loaded.
// `reached` hears of each step as it is done.
TWriteResult RunWriteCommand(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukFileDump &dump,
                             TZukBackUpFile &backUp, const std::function<void(TWriteStep)> &reached = {});

// Takes `writes` back: the bytes they replaced, read from the save's own
// backup (NAME.BAK), go back in their places, and every other byte of the
// save stays, so that what the game saved since the patch is kept. Only on a
// save that has the writes, with a backup that has those bytes and has not the
// writes itself; the backup stays as it is. The save is reloaded, held, checked
// and written in place as by RunWriteCommand.
TWriteResult RunUndoCommand(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukFileDump &dump,
                            TZukBackUpFile &backUp, const std::function<void(TWriteStep)> &reached = {});

// Whether the save, as `dump` last loaded it, has every one of `writes`.
bool HasWrites(TZukFileDump &dump, const std::vector<TByteWrite> &writes);

// Why the loaded save cannot be undone, or Undone when it can: NotPatched,
// NoBackUp, BackUpPatched. Looks at the backup without holding anything.
TWriteOutcome UndoState(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukFileDump &dump,
                        TZukBackUpFile &backUp);
