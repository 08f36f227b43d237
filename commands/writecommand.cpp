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

// The loaded copy going back to its own file, which has vanished: there is
// nothing to hold or to back up.
TWriteResult WriteVanished(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukFileDump &dump)
{
    if (!CanRewrite(path))
        return {TWriteOutcome::SaveFailed, EFCreateError(path).Message};
    Patch(dump, writes);
    if (!dump.SaveFile())
        return {TWriteOutcome::SaveFailed, dump.ErrMsg};
    return {TWriteOutcome::Written, ""};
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
    // until it is written, so that what goes back is the file that was read,
    // and only while no other program (the game) has changed it. A failed
    // read leaves the loaded copy in the buffer: that may go back only to its
    // own file, and only when it has vanished; a save still there may be newer.
    THeldFile save;
    dump.FileName = path;
    if (!dump.LoadFile(save)) {
        if (dump.LoadedFileName() != path || FileExists(path))
            return {TWriteOutcome::ReloadFailed, dump.ErrMsg};
        return WriteVanished(path, writes, dump);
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

    // No patch without a backup, and the backup is the very content patched.
    backUp.TrimNames = false; // the backup is of the very file this patches
    backUp.OrgFileName = path;
    backUp.BackUpFileName = "";
    if (!backUp.BackUp(save, dump.Bytes()))
        return {TWriteOutcome::BackUpFailed, backUp.ErrMsg};
    done(TWriteStep::BackedUp);

    Patch(dump, writes);
    if (!dump.SaveFile(save))
        return save.FoundChanged() ? TWriteResult {TWriteOutcome::SaveChanged, kChangedMeanwhile}
                                   : TWriteResult {TWriteOutcome::SaveFailed, dump.ErrMsg};
    return {TWriteOutcome::Written, ""};
}
