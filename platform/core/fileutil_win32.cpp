#include "platform/core/fileutil.h"

#include <cstdint>
#include <cwchar>
#include <functional>

#include "platform/core/fileutil_win32.h"
#include "platform/core/linkowners_win32.h"

#include "platform/core/virtualstore_win32.h"

namespace {

TFileResult NothingToLookAt()
{
    return {};
}

} // namespace

namespace {

// Length of the folder part, up to its last separator or the drive's colon
// (in UTF-16 every backslash is a separator).
std::wstring::size_type FolderLength(const std::wstring &path)
{
    const auto separator = path.find_last_of(L"\\/");
    if (separator != std::wstring::npos)
        return separator + 1;
    return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

} // namespace

// The name is fixed for each target, so that a file left behind by a run that
// was killed is taken over and removed by the next one. It starts with "~" as
// temporary files do here; a leading dot would hide it under Wine.
std::wstring TempNameBeside(const std::wstring &target)
{
    const auto folder = FolderLength(target);
    std::uint64_t hash = 14695981039346656037ull;
    for (auto i = folder; i < target.size(); ++i)
        hash = (hash ^ static_cast<std::uint16_t>(target[i])) * 1099511628211ull;
    wchar_t name[40];
    std::swprintf(name, 40, L"~pelnax-%016llx.tmp", static_cast<unsigned long long>(hash));
    return WithinReach(target.substr(0, folder) + name); // it may be longer than the target
}

void RemoveTemp(const std::wstring &temp)
{
    ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL); // a copy of a read-only file is read-only
    ::DeleteFileW(temp.c_str());
}

TFileResult WriteAll(HANDLE file, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        if (!::WriteFile(file, data, chunk, &n, nullptr))
            return FailureAt(TFileStep::Write);
        if (n == 0)
            return TFileFailure {TFileStep::Write, ERROR_WRITE_FAULT};
        data += n;
        size -= n;
    }
    return {};
}

TFileResult WriteTempFile(const std::wstring &temp, const std::uint8_t *data, std::size_t size, const FILETIME *created)
{
    RemoveTemp(temp);
    TFileHandle out(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.Valid())
        return FailureAt(TFileStep::Open);
    TFileResult written = WriteAll(out.Get(), data, size);
    if (written.Done() && created && !::SetFileTime(out.Get(), created, nullptr, nullptr))
        written = FailureAt(TFileStep::Carry);
    if (written.Done() && !::FlushFileBuffers(out.Get()))
        written = FailureAt(TFileStep::Sync);
    if (!out.Close() && written.Done())
        written = FailureAt(TFileStep::Close);
    return written;
}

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
    BY_HANDLE_FILE_INFORMATION info {};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        return TFileFailure {TFileStep::Stat};
    if (!::GetFileInformationByHandle(file.Get(), &info))
        return FailureAt(TFileStep::Stat);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return TFileFailure {TFileStep::Stat};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        return TFileFailure {TFileStep::Open, ERROR_ACCESS_DENIED};
    replaced.Path = FinalPath(file.Get());
    // A file system that cannot name its files still has them; a link there
    // cannot be followed, and replacing it would replace the link.
    if (replaced.Path.empty()) {
        const DWORD named = ::GetFileAttributesW(path.c_str());
        if (named == INVALID_FILE_ATTRIBUTES)
            return FailureAt(TFileStep::Stat);
        if (named & FILE_ATTRIBUTE_REPARSE_POINT)
            return TFileFailure {TFileStep::Stat};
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
        case ERROR_INVALID_PARAMETER:
            break;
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

// Done when `path` names no file or another than `file`; a Stat failure
// when it names that one or when that cannot be told.
TFileResult NotTheFile(const std::wstring &path, const TFileState &file)
{
    TFileState named;
    switch (Identify(path, named)) {
    case TLookedAt::Missing: return {};
    case TLookedAt::Found:
        if (!named.SameFile(file))
            return {};
        break;
    case TLookedAt::Unknown: return FailureAt(TFileStep::Stat);
    }
    return TFileFailure {TFileStep::Stat};
}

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
    TFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return FailureAt(TFileStep::Open);
    if (!::FlushFileBuffers(file.Get()))
        return FailureAt(TFileStep::Sync);
    if (!file.Close())
        return FailureAt(TFileStep::Close);
    return {};
}

} // namespace

// Puts the flushed copy `temp` in the place of `to`, replacing a read-only
// one all the same, as a rename replaces it on POSIX: MoveFileExW would
// refuse it. On failure `to` is as it was and `temp` gone.
TFileResult PutCopyInPlace(const std::wstring &temp, const std::wstring &to)
{
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    const bool unprotected = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
        && ::SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (::MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    const TFileFailure failure = FailureAt(TFileStep::Rename);
    if (unprotected)
        ::SetFileAttributesW(to.c_str(), attributes);
    RemoveTemp(temp);
    return failure;
}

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
    if (const TFileResult replaced
        = ReplaceReachedFile(file.Path, static_cast<const std::uint8_t *>(data), size, NothingToLookAt);
        !replaced.Done())
        RaiseFileFailure(replaced.Failure(), file.Shown);
}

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
        return TFileFailure {TFileStep::Stat};
    const DWORD toAttributes = ::GetFileAttributesW(to.c_str());
    if (toAttributes != INVALID_FILE_ATTRIBUTES && (toAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return TFileFailure {TFileStep::Stat};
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

bool FileExists(const AnsiString &chosen)
{
    if (::GetFileAttributesW(ReachedFile(chosen, TFileAccess::Read).Path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool RemoveFile(const AnsiString &chosen)
{
    // The game's copy goes first, as Windows has it.
    return ::DeleteFileW(ReachedFile(chosen, TFileAccess::Read).Path.c_str());
}
