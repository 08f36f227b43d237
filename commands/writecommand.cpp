#include "commands/writecommand.h"

#include "platform/core/fileutil.h"

const std::vector<TByteWrite> CgModeWrites = {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFD}};

namespace {

// Whether the writes would change the buffer's content.
bool ChangesAnything(TZukFileDump &buffer, const std::vector<TByteWrite> &writes)
{
    buffer.Offset = 0;
    for (const auto &[offset, value] : writes)
        if (offset >= buffer.GetSize() || buffer.ReadByte(offset) != value)
            return true;
    return false;
}

} // namespace

TWriteResult RunWriteCommand(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukFileDump &dump,
                             TZukBackUpFile &backUp)
{
    // Patch what is on disk now, read once for all the writes. A failed read
    // leaves the loaded copy in the buffer: that may go back only to its own
    // file, and only when it has vanished; a save still there may be newer.
    dump.FileName = path;
    const bool reloaded = dump.LoadFile();
    if (!reloaded && (dump.LoadedFileName() != path || FileExists(path)))
        return {TWriteOutcome::ReloadFailed, dump.ErrMsg};

    // Rewriting what is already there would only put the patched file into
    // the backup, where the original is kept.
    if (reloaded && !ChangesAnything(dump, writes))
        return {TWriteOutcome::Unchanged, ""};

    // A save that cannot be written now is refused before its backup replaces
    // the one kept: the patch would fail after it.
    if (!CanRewrite(path))
        return {TWriteOutcome::SaveFailed, EFCreateError(path).Message};

    // No patch without a backup, unless there is no file left to keep.
    backUp.TrimNames = false; // the backup is of the very file this patches
    backUp.OrgFileName = path;
    backUp.BackUpFileName = "";
    if (!backUp.BackUp() && FileExists(path))
        return {TWriteOutcome::BackUpFailed, backUp.ErrMsg};

    dump.Offset = 0;
    for (const auto &[offset, value] : writes)
        dump.WriteByte(value, offset);
    if (!dump.SaveFile())
        return {TWriteOutcome::SaveFailed, dump.ErrMsg};
    return {TWriteOutcome::Written, ""};
}
