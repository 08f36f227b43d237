#pragma once
// The command line's own work on saves, without a window or a display: the
// same commands as the window's, one save at a time.

#include <ostream>
#include <string>
#include <vector>

enum class TBatchAction { Patch, Undo, Status };

// Runs `action` on each of `saves`, loaded first as the load command loads
// them, and says one line for each, "PATH: TEXT": on `done` when it was done
// or was so already (patched already, not patched to undo; for Status,
// "patched" or "not patched"), on `refused` with the reason otherwise. Returns the exit status: 0 when every save was
// done, 1 when any was refused.
int RunBatch(TBatchAction action, const std::vector<std::string> &saves, std::ostream &done, std::ostream &refused);
