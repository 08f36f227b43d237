#include "platform/core/files/replacement.h"

#include <cstdint>
#include <cwchar>
#include <functional>

#include "platform/core/files/fileservices_win32.h"
#include "platform/core/files/linkowners_win32.h"
#include "platform/core/files/virtualstore_win32.h"

namespace {

TFileResult NothingToLookAt()
{
    return {};
}

} // namespace

// Whether the existing file at `path` may be replaced, and what of it the
// replacement keeps. A handle for writing and deletion that shares only
// reading is refused while another program has the file open for writing, or
// at all without letting it be written and deleted: ReplaceFileW, which opens
// the file sharing everything, would swap it out from under that program, and
// its next write would go into a file that has no name any more.
TFileResult LookAt(const std::wstring &path, TReplaced &replaced)
{
    const TFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return FailureAt(TFileStep::Open);
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        return TFileFailure{TFileStep::Stat};
    if (!::GetFileInformationByHandle(file.Get(), &info))
        return FailureAt(TFileStep::Stat);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return TFileFailure{TFileStep::Stat};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        return TFileFailure{TFileStep::Open, ERROR_ACCESS_DENIED};
    replaced.Path = FinalPath(file.Get());
    // A file system that cannot name its files still has them; a link there
    // cannot be followed, and replacing it would replace the link.
    if (replaced.Path.empty()) {
        const DWORD named = ::GetFileAttributesW(path.c_str());
        if (named == INVALID_FILE_ATTRIBUTES)
            return FailureAt(TFileStep::Stat);
        if (named & FILE_ATTRIBUTE_REPARSE_POINT)
            return TFileFailure{TFileStep::Stat};
        replaced.Path = path;
    }
    replaced.Attributes = info.dwFileAttributes;
    replaced.Created = info.ftCreationTime;
    replaced.Links = info.nNumberOfLinks;
    return {};
}

namespace {

// Sharing only reading, the open is refused while another program has the
// file open for writing, and keeps any from opening it so until we are done.
TFileResult WriteInPlace(const std::wstring &path, const std::uint8_t *data, std::size_t size,
                         const TLastLook &lastLook)
{
    TFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return FailureAt(TFileStep::Open);
    if (const TFileResult looked = lastLook(); !looked.Done())
        return looked;
    TFileResult written = WriteAll(file.Get(), data, size);
    if (written.Done() && !::SetEndOfFile(file.Get()))
        written = FailureAt(TFileStep::Truncate);
    if (written.Done() && !::FlushFileBuffers(file.Get()))
        written = FailureAt(TFileStep::Sync);
    if (!file.Close() && written.Done())
        written = FailureAt(TFileStep::Close);
    return written;
}

BOOL ReplaceFileKeepingNoBackup(const wchar_t *replaced, const wchar_t *replacement)
{
    return ::ReplaceFileW(replaced, replacement, nullptr, 0, nullptr, nullptr);
}

// ReplaceFileW keeps the replaced file's security and creation time. Where
// the file system cannot swap files, the rename keeps what was carried over by
// hand: the attributes and the creation time.
bool MoveOver(const std::wstring &temp, const std::wstring &target, bool replacing)
{
    if (replacing) {
        if (SwapInFile(target.c_str(), temp.c_str()))
            return true;
        switch (::GetLastError()) {
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
            // The old file is gone already; only the rename is left, and never
            // over a file that another program put there meanwhile.
            return ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        case ERROR_UNABLE_TO_REMOVE_REPLACED: // both files kept their names
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_PARAMETER: break;
        default: return false;
        }
    }
    return ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Writes a fresh temporary file beside the target, flushes it and moves it
// over the target (a new file when `replaced` is null). On failure the target
// is untouched and the temporary file gone; an Open failure says that the
// temporary file could not be made.
TFileResult ReplaceByRename(const std::wstring &target, const TReplaced *replaced, const std::uint8_t *data,
                            std::size_t size, const TLastLook &lastLook)
{
    const std::wstring temp = TempNameBeside(target);
    TFileResult moved = WriteTempFile(temp, data, size, replaced ? &replaced->Created : nullptr);
    // The attributes are carried over by hand: Wine's ReplaceFileW drops them.
    if (moved.Done() && replaced && !::SetFileAttributesW(temp.c_str(), replaced->Attributes))
        moved = FailureAt(TFileStep::Carry);
    if (moved.Done())
        moved = lastLook();
    if (moved.Done() && !MoveOver(temp, target, replaced != nullptr))
        moved = FailureAt(TFileStep::Rename);
    // Once the old file is gone, the temporary file is the one copy left.
    if (!moved.Done() && (!replaced || Exists(target)))
        RemoveTemp(temp);
    return moved;
}

} // namespace

// ReplaceFileContent on the file the chosen name reaches.
TFileResult ReplaceReachedFile(const std::wstring &given, const std::uint8_t *bytes, std::size_t size,
                               const TLastLook &lastLook)
{
    if (given.empty())
        return kUnnamed;
    if (const TFileResult judged = JudgeLinks(given); !judged.Done())
        return judged;
    if (!Exists(given))
        return ReplaceByRename(given, nullptr, bytes, size, lastLook);
    TReplaced replaced;
    if (const TFileResult looked = LookAt(given, replaced); !looked.Done())
        return looked;
    if (replaced.Links > 1) // its other names must keep seeing the same file
        return WriteInPlace(replaced.Path, bytes, size, lastLook);
    const TFileResult renamed = ReplaceByRename(replaced.Path, &replaced, bytes, size, lastLook);
    // A folder we may not add a file to, or no room in the path.
    if (!renamed.Done() && renamed.Failure().Step == TFileStep::Open)
        return WriteInPlace(replaced.Path, bytes, size, lastLook);
    return renamed;
}

TFileSwapper SwapInFile = ReplaceFileKeepingNoBackup;

TFileResult TryReplaceFileContent(const AnsiString &chosen, const void *data, std::size_t size)
{
    const TReachedFile file = ReachedFile(chosen, TFileAccess::Write);
    MakeStoreFolders(file);
    return ReplaceReachedFile(file.Path, static_cast<const std::uint8_t *>(data), size, NothingToLookAt);
}

void ReplaceFileContent(const AnsiString &chosen, const void *data, std::size_t size)
{
    const TReachedFile file = ReachedFile(chosen, TFileAccess::Write);
    MakeStoreFolders(file);
    if (const TFileResult replaced = ReplaceReachedFile(file.Path, static_cast<const std::uint8_t *>(data), size,
                                                        NothingToLookAt);
        !replaced.Done())
        RaiseFileFailure(replaced.Failure(), file.Shown);
}
