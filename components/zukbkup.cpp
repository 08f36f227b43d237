#include "components/zukbkup.h"

#include "components/heldsave.h"

#include "platform/core/files/copy.h"
#include "platform/core/files/fileidentity.h"
#include "platform/core/files/fileutil.h"
#include "platform/core/text/pathsplit.h"

TZukBackUpFile::TZukBackUpFile(TComponent *AOwner) : TComponent(AOwner) {}

namespace {

const AnsiString kBackUpFailed = "バックアップ処理でエラーが発生しました。";

} // namespace

AnsiString TZukBackUpFile::Used(const AnsiString &name) const
{
    return TrimNames ? Trim(name) : name;
}

AnsiString TZukBackUpFile::BackUpName()
{
    const AnsiString original = Used(OrgFileName);
    if (original.empty()) {
        ErrMsg = "バックアップ対象のファイル名が指定されていません。";
        return "";
    }
    if (Used(BackUpFileName).empty())
        BackUpFileName = MakeBackUpFileName(original);
    return Used(BackUpFileName);
}

bool TZukBackUpFile::BackUp()
{
    const AnsiString backUp = BackUpName();
    if (backUp.empty())
        return false;
    const AnsiString original = Used(OrgFileName);
    // A save chosen as its own backup (DATA1.BAK) would be patched with none.
    // A copy beside the backup renamed over it: the backup is never half a copy.
    const bool copied = !SameFile(original, backUp) && CopyFileReplacing(original, backUp);
    if (!copied)
        ErrMsg = kBackUpFailed;
    return copied;
}

TFileResult THeldSave::BackUp(TZukBackUpFile &backUp, THeldFile &original, std::span<const std::uint8_t> content)
{
    const AnsiString name = backUp.BackUpName();
    if (name.empty())
        return TFileFailure{TFileStep::Open};
    const TFileResult written = original.WriteCopy(name, content);
    if (!written.Done())
        backUp.ErrMsg = kBackUpFailed;
    return written;
}

bool TZukBackUpFile::Restore()
{
    const AnsiString original = Used(OrgFileName);
    if (original.empty()) {
        ErrMsg = "復元先のファイル名が指定されていません。";
        return false;
    }
    const AnsiString backup = Used(BackUpFileName);
    if (backup.empty()) {
        ErrMsg = "復元もとのファイル名が指定されていません。";
        return false;
    }
    const bool copied = CopyFileReplacing(backup, original);
    if (!copied)
        ErrMsg = "復元処理でエラーが発生しました。";
    return copied;
}

bool TZukBackUpFile::DeleteBackUp()
{
    const AnsiString backup = Used(BackUpFileName);
    if (backup.empty()) {
        ErrMsg = "削除するファイル名が指定されていません。";
        return false;
    }
    RemoveFile(backup);
    return true;
}

AnsiString TZukBackUpFile::MakeBackUpFileName(const AnsiString &path)
{
    const TPathParts parts = SplitPath(NameTheSystemUses(path));
    if (parts.Wildcards && !kWildcardsAreNameCharacters) {
        ErrMsg = "ファイル名にワイルドカードが含まれています。";
        return "";
    }
    AnsiString name = parts.Drive + parts.Dir + parts.Name;
    if (name.empty())
        name = "~ZUKBKUP";
    return name + ".BAK";
}
