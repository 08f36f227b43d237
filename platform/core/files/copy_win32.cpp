#include "platform/core/files/copy.h"

#include "platform/core/files/fileservices_win32.h"
#include "platform/core/files/linkowners_win32.h"
#include "platform/core/files/fileidentity.h"
#include "platform/core/files/virtualstore_win32.h"

namespace {

// Done when `to` is not there or is another file than `from`; a Stat
// failure when it is that file or when that cannot be told.
TFileResult Apart(const std::wstring &from, const std::wstring &to)
{
    TFileState source;
    if (Identify(from, source) != TLookedAt::Found)
        return FailureAt(TFileStep::Stat);
    return NotTheFile(to, source);
}

// CopyFileW leaves the copy in the cache; it must be on disk before it takes
// the backup's place. A copy of a read-only file is read-only, and so would
// refuse the next backup: ours never is.
TFileResult MakeWritableAndFlush(const std::wstring &path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FailureAt(TFileStep::Stat);
    if ((attributes & FILE_ATTRIBUTE_READONLY)
        && !::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return FailureAt(TFileStep::Carry);
    TFileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return FailureAt(TFileStep::Open);
    if (!::FlushFileBuffers(file.Get()))
        return FailureAt(TFileStep::Sync);
    if (!file.Close())
        return FailureAt(TFileStep::Close);
    return {};
}

} // namespace

TFileResult TryCopyFileReplacing(const AnsiString &chosenSource, const AnsiString &chosenDest)
{
    const std::wstring from = ReachedFile(chosenSource, TFileAccess::Read).Path;
    const TReachedFile dest = ReachedBeside(chosenSource, chosenDest);
    const std::wstring &to = dest.Path;
    if (from.empty() || to.empty())
        return kUnnamed;
    const DWORD fromAttributes = ::GetFileAttributesW(from.c_str());
    if (fromAttributes == INVALID_FILE_ATTRIBUTES)
        return FailureAt(TFileStep::Open);
    if (fromAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return TFileFailure{TFileStep::Stat};
    const DWORD toAttributes = ::GetFileAttributesW(to.c_str());
    if (toAttributes != INVALID_FILE_ATTRIBUTES && (toAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return TFileFailure{TFileStep::Stat};
    // A file copied over itself would leave it with no copy at all; one that
    // cannot be told apart from the source might be it.
    if (const TFileResult apart = Apart(from, to); !apart.Done())
        return apart;
    if (const TFileResult judged = JudgeLinks(to); !judged.Done())
        return judged;
    MakeStoreFolders(dest);
    const std::wstring temp = TempNameBeside(to);
    RemoveTemp(temp);
    const TFileResult copied = ::CopyFileW(from.c_str(), temp.c_str(), TRUE) ? MakeWritableAndFlush(temp)
                                                                             : FailureAt(TFileStep::Write);
    if (!copied.Done()) {
        RemoveTemp(temp);
        return copied;
    }
    return PutCopyInPlace(temp, to);
}

bool CopyFileReplacing(const AnsiString &source, const AnsiString &dest)
{
    return TryCopyFileReplacing(source, dest).Done();
}
