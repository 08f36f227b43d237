#include "commands/writecommand.h"

#include "platform/core/fileutil.h"

const std::vector<TByteWrite> CgModeWrites = {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFD}};

namespace {

const AnsiString kChangedMeanwhile = "データが他のプログラムによって変更されたため、書き換えませんでした。";

// Whether the writes would change the buffer's content.
bool ChangesAnything(TZukFileDump &buffer, const std::vector<TByteWrite> &writes)
{
    buffer.Offset = 0;
    for (const auto &[offset, value] : writes)
        if (offset >= buffer.GetSize() || buffer.ReadByte(offset) != value)
            return true;
    return false;
}

void Patch(TZukFileDump &buffer, const std::vector<TByteWrite> &writes)
{
    buffer.Offset = 0;
    for (const auto &[offset, value] : writes)
        buffer.WriteByte(value, offset);
}

TWriteResult ChangedMeanwhile()
{
    return {TWriteOutcome::SaveChanged, kChangedMeanwhile};
}

} // namespace

TWriteResult RunWriteCommand(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukFileDump &dump,
                             TZukBackUpFile &backUp, const std::function<void(TWriteStep)> &reached)
{
    const auto done = [&](TWriteStep step) {
        if (reached)
            reached(step);
    };
    // Patch what is on disk now, read once for all the writes and held open
    // until it is written, so that the patch goes to the file that was read,
    // and only while it still holds what was read. A failed read leaves the
    // loaded copy in the buffer, which is never written anywhere: a save still
    // there may be newer, and one that vanished since its load was replaced
    // or removed by another program (the game saving under a new name first).
    THeldFile save;
    dump.FileName = path;
    if (!dump.LoadFile(save)) {
        if (dump.LoadedFileName() != path || FileExists(path))
            return {TWriteOutcome::ReloadFailed, dump.ErrMsg};
        return ChangedMeanwhile();
    }
    done(TWriteStep::Reloaded);

    // Rewriting what is already there would only put the patched file into
    // the backup, where the original is kept.
    if (!ChangesAnything(dump, writes))
        return {TWriteOutcome::Unchanged, ""};

    // A save that cannot be written now is refused before its backup replaces
    // the one kept: the patch would fail after it.
    if (!save.Writable())
        return {TWriteOutcome::SaveFailed, EFCreateError(path).Message};

    // No patch without a backup, and the backup is the very content patched,
    // put in place only while the save still holds it.
    backUp.TrimNames = false; // the backup is of the very file this patches
    backUp.OrgFileName = path;
    backUp.BackUpFileName = "";
    if (!backUp.BackUp(save, dump.Bytes()))
        return save.FoundChanged() ? ChangedMeanwhile() : TWriteResult {TWriteOutcome::BackUpFailed, backUp.ErrMsg};
    done(TWriteStep::BackedUp);

    // Only the bytes that change go to the save, in place.
    Patch(dump, writes);
    if (!dump.SaveFile(save))
        return save.FoundChanged() ? ChangedMeanwhile() : TWriteResult {TWriteOutcome::SaveFailed, dump.ErrMsg};
    return {TWriteOutcome::Written, ""};
}
