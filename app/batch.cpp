/*
 * Loads each save into a fresh dump, hands it to the status check, the undo command or the write
 * command, and sends the resulting line to one of two streams. A refusal changes the exit status
 * but does not end the loop, so the saves after it are still worked on.
 */
#include "app/batch.h"

#include "commands/writecommand.h"

namespace {

// What one save gets, and whether it was done.
std::pair<std::string, bool> RunOne(TBatchAction action, const std::string &save)
{
    // Made anew for each save, so nothing loaded for one carries over to the next.
    TZukFileDump dump;
    TZukBackUpFile backUp;
    dump.FileName = save;
    if (!dump.LoadFile())
        return {dump.ErrMsg, false};
    switch (action) {
    case TBatchAction::Status: return {HasWrites(dump, kCgModeWrites) ? "patched" : "not patched", true};
    case TBatchAction::Undo: {
        const TWriteResult result = RunUndoCommand(save, kCgModeWrites, dump, backUp);
        return {ShownText(result), result.Done()};
    }
    case TBatchAction::Patch: break;
    }
    const TWriteResult result = RunWriteCommand(save, kCgModeWrites, dump, backUp);
    return {ShownText(result), result.Done()};
}

} // namespace

int RunBatch(TBatchAction action, const std::vector<std::string> &saves, std::ostream &done, std::ostream &refused)
{
    int status = 0;
    for (const std::string &save : saves) {
        const auto [text, ok] = RunOne(action, save);
        (ok ? done : refused) << save << ": " << text << '\n';
        if (!ok)
            status = 1;
    }
    return status;
}
