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
extern const std::vector<TByteWrite> CgModeWrites;

// SaveChanged: another program (the game) wrote, replaced or renamed the save
// between its reload and its commit; nothing of the stale copy was written,
// and the save is as that program left it.
enum class TWriteOutcome { Written, Unchanged, ReloadFailed, BackUpFailed, SaveFailed, SaveChanged };

struct TWriteResult {
    TWriteOutcome Outcome;
    // The failing component's ErrMsg; empty when written or unchanged.
    AnsiString ErrMsg;
};

// The points of the procedure where another program may come between its
// steps; the tests put one there.
enum class TWriteStep { Reloaded, BackedUp };

// Patches the file at `path` (exactly as chosen) with `writes`, in their
// order, after backing it up with `backUp`; `dump` holds the file as loaded.
// `reached` hears of each step as it is done.
TWriteResult RunWriteCommand(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukFileDump &dump,
                             TZukBackUpFile &backUp, const std::function<void(TWriteStep)> &reached = {});
