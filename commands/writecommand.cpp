#include "commands/writecommand.h"

#include <optional>

#include "components/heldsave.h"
#include "platform/core/files/fileutil.h"

const std::vector<TByteWrite> kCgModeWrites = {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFD}};

namespace {

const AnsiString kChangedMeanwhile = "データが他のプログラムによって変更されたため、書き換えませんでした。";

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

// The step of the write that failed on the save held.
enum class TFailedStep { BackUp, Save };

// What a failure of `step` on the disk comes to: a save that another program
// changed meanwhile, whichever step found it, writes nothing of ours and says
// so; any other is the step's own failure, told by its component (`why`).
TWriteResult FailedAt(TFailedStep step, const TFileFailure &failure, const AnsiString &why)
{
    if (failure.Step == TFileStep::Changed)
        return ChangedMeanwhile();
    switch (step) {
    case TFailedStep::BackUp: return {TWriteOutcome::BackUpFailed, why};
    case TFailedStep::Save: break;
    }
    return {TWriteOutcome::SaveFailed, why};
}

// Reads what is on disk now into `dump`, held open in `save` until it is
// written, so that the write goes to the file that was read, and only while it
// still holds what was read. A failed read leaves the loaded copy in the
// buffer, which is never written anywhere: a save still there may be newer,
// and one that vanished since its load was replaced or removed by another
// program (the game saving under a new name first). Nothing when reloaded.
std::optional<TWriteResult> Reload(const AnsiString &path, TZukFileDump &dump, THeldFile &save)
{
    dump.FileName = path;
    if (THeldSave::Load(dump, save))
        return std::nullopt;
    if (dump.LoadedFileName() != path || FileExists(path))
        return TWriteResult{TWriteOutcome::ReloadFailed, dump.ErrMsg};
    return ChangedMeanwhile();
}

// The save's own backup, as the write names it, loaded into `backUpDump`:
// Undone when it holds bytes that `writes` may be taken back with.
TWriteOutcome LoadUndoSource(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukBackUpFile &backUp,
                             TZukFileDump &backUpDump, AnsiString &why)
{
    backUp.TrimNames = false;
    const AnsiString name = backUp.MakeBackUpFileName(path);
    if (name.empty()) {
        why = backUp.ErrMsg;
        return TWriteOutcome::BackUpFailed;
    }
    backUpDump.FileName = name;
    if (!backUpDump.LoadFile()) {
        const bool there = FileExists(name);
        why = there ? backUpDump.ErrMsg : FormatS("バックアップファイル %s がないため、元に戻せません。", name);
        return there ? TWriteOutcome::BackUpFailed : TWriteOutcome::NoBackUp;
    }
    for (const auto &[offset, value] : writes)
        if (offset >= backUpDump.GetSize()) {
            why = FormatS("バックアップファイル %s が短すぎるため、元に戻せません。", name);
            return TWriteOutcome::NoBackUp;
        }
    if (HasWrites(backUpDump, writes)) {
        why = FormatS("バックアップファイル %s もＣＧモードになっているため、元に戻せません。", name);
        return TWriteOutcome::BackUpPatched;
    }
    return TWriteOutcome::Undone;
}

const AnsiString kNotPatched = "ＣＧモードになっていないため、元に戻すものはありません。";

} // namespace

bool HasWrites(TZukFileDump &dump, const std::vector<TByteWrite> &writes)
{
    dump.Offset = 0;
    for (const auto &[offset, value] : writes)
        if (offset >= dump.GetSize() || dump.ReadByte(offset) != value)
            return false;
    return true;
}

AnsiString ShownText(const TWriteResult &result)
{
    switch (result.Outcome) {
    case TWriteOutcome::Written: return "データを書き換えました。";
    case TWriteOutcome::Unchanged: return "すでにＣＧモードになっています。";
    case TWriteOutcome::Undone: return "元に戻しました。";
    case TWriteOutcome::ReloadFailed:
    case TWriteOutcome::BackUpFailed:
    case TWriteOutcome::SaveFailed:
    case TWriteOutcome::SaveChanged:
    case TWriteOutcome::NotPatched:
    case TWriteOutcome::NoBackUp:
    case TWriteOutcome::BackUpPatched: break;
    }
    return result.ErrMsg;
}

TWriteResult RunWriteCommand(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukFileDump &dump,
                             TZukBackUpFile &backUp, const std::function<void(TWriteStep)> &reached)
{
    const auto done = [&](TWriteStep step) {
        if (reached)
            reached(step);
    };
    // Patch what is on disk now, read once for all the writes.
    THeldFile save;
    if (const std::optional<TWriteResult> failed = Reload(path, dump, save))
        return *failed;
    done(TWriteStep::Reloaded);

    // Rewriting what is already there would only put the patched file into
    // the backup, where the original is kept.
    if (HasWrites(dump, writes))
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
    if (const TFileResult backedUp = THeldSave::BackUp(backUp, save, dump.Bytes()); !backedUp.Done())
        return FailedAt(TFailedStep::BackUp, backedUp.Failure(), backUp.ErrMsg);
    done(TWriteStep::BackedUp);

    // Only the bytes that change go to the save, in place.
    Patch(dump, writes);
    if (const TFileResult saved = THeldSave::Save(dump, save); !saved.Done())
        return FailedAt(TFailedStep::Save, saved.Failure(), dump.ErrMsg);
    return {TWriteOutcome::Written, ""};
}

TWriteOutcome UndoState(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukFileDump &dump,
                        TZukBackUpFile &backUp)
{
    if (!HasWrites(dump, writes))
        return TWriteOutcome::NotPatched;
    TZukFileDump backUpDump;
    AnsiString why;
    return LoadUndoSource(path, writes, backUp, backUpDump, why);
}

TWriteResult RunUndoCommand(const AnsiString &path, const std::vector<TByteWrite> &writes, TZukFileDump &dump,
                            TZukBackUpFile &backUp, const std::function<void(TWriteStep)> &reached)
{
    THeldFile save;
    if (const std::optional<TWriteResult> failed = Reload(path, dump, save))
        return *failed;
    if (reached)
        reached(TWriteStep::Reloaded);
    if (!HasWrites(dump, writes))
        return {TWriteOutcome::NotPatched, kNotPatched};
    // The backup stays the pristine copy: the undo is itself undone by
    // writing the patch again.
    TZukFileDump original;
    AnsiString why;
    if (const TWriteOutcome source = LoadUndoSource(path, writes, backUp, original, why);
        source != TWriteOutcome::Undone)
        return {source, why};
    original.Offset = 0;
    std::vector<TByteWrite> undo;
    undo.reserve(writes.size());
    for (const auto &[offset, value] : writes)
        undo.push_back({offset, original.ReadByte(offset)});
    Patch(dump, undo);
    if (const TFileResult saved = THeldSave::Save(dump, save); !saved.Done())
        return FailedAt(TFailedStep::Save, saved.Failure(), dump.ErrMsg);
    return {TWriteOutcome::Undone, ""};
}
