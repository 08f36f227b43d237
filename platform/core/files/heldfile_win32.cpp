#include "platform/core/files/heldfile_win32.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/core/files/fileservices_win32.h"
#include "platform/core/files/linkowners_win32.h"
#include "platform/core/files/virtualstore_win32.h"

// The held file: told apart by volume serial number and file index.
namespace {

// Every handle on the save shares everything: the game may read, write,
// rename and replace its save meanwhile, and its own save must not fail.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TFileHandle OpenShared(const std::wstring &path, DWORD access)
{
    return TFileHandle(
        ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Where a read or write at `offset` of a file goes.
OVERLAPPED At(std::int64_t offset)
{
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

std::optional<std::int64_t> ReadAt(HANDLE file, std::uint8_t *buffer, std::int64_t count, std::int64_t at)
{
    std::int64_t got = 0;
    while (got < count) {
        OVERLAPPED where = At(at + got);
        DWORD n = 0;
        const auto want = static_cast<DWORD>(count - got < (1 << 30) ? count - got : (1 << 30));
        if (!::ReadFile(file, buffer + got, want, &n, &where)) {
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

TFileResult WriteAt(HANDLE file, const std::uint8_t *bytes, std::int64_t count, std::int64_t at)
{
    std::int64_t done = 0;
    while (done < count) {
        OVERLAPPED where = At(at + done);
        DWORD n = 0;
        if (!::WriteFile(file, bytes + done, static_cast<DWORD>(count - done), &n, &where))
            return FailureAt(TFileStep::Write);
        if (n == 0)
            return TFileFailure{TFileStep::Write, ERROR_WRITE_FAULT};
        done += n;
    }
    return {};
}

// A read-only file is refused as Windows refuses it; Wine lets it be opened
// for writing all the same.
bool IsReadOnly(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return !::GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

bool MayWrite(const std::wstring &path)
{
    const TFileHandle file = OpenShared(path, GENERIC_READ | GENERIC_WRITE);
    return file.Valid() && !IsReadOnly(file.Get());
}

// The attributes of the save that its backup carries; never read-only.
DWORD CarriedAttributes(DWORD attributes)
{
    const DWORD carried = attributes
        & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED
           | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY);
    return carried ? carried : FILE_ATTRIBUTE_NORMAL;
}

} // namespace

// Read, it is closed, since Windows lets no program rename a new file over
// one that is open; its state, kept, tells of many changes from then on, and
// its content, compared again, of every one.
void THeldFile::TSystemOpen::Open(const AnsiString &chosen)
{
    FFile.Close();
    FPath = chosen;
    FChanged = false;
    // Where the patch goes, fixed now: the file read, or for a standard user
    // its place in the virtual store.
    const TReachedFile written = ReachedFile(chosen, TFileAccess::Write);
    FWriteTo = written.Path;
    FWriteToStore = written.InStore;
    FWritable = !FWriteTo.empty() && (!Exists(FWriteTo) || MayWrite(FWriteTo));
    const TReachedFile read = ReachedFile(chosen, TFileAccess::Read);
    TFileHandle file = OpenShared(read.Path, GENERIC_READ);
    TFileState state{};
    BY_HANDLE_FILE_INFORMATION info{};
    // Only files on a disk: reading a console, a port or a pipe could wait for ever.
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK
        || !::GetFileInformationByHandle(file.Get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        || !Describe(file.Get(), state))
        throw EFOpenError(read.Shown);
    FFile = std::move(file);
    FState = state;
    FAttributes = info.dwFileAttributes;
    // Through a link that leads where its owner may not write, the save is
    // read, never written. Judged once it is open, and its name found to
    // lead to it after: a link put on the way meanwhile leads elsewhere (the
    // patch finds the same of one put there later).
    TFileState named{};
    FWritable = FWritable && JudgeLinks(FWriteTo).Done()
        && (!Exists(FWriteTo) || (Identify(FWriteTo, named) == TLookedAt::Found && named.SameFile(FState)));
}

void THeldFile::TSystemOpen::ReadBuffer(void *buffer, std::int64_t count)
{
    auto *at = static_cast<std::uint8_t *>(buffer);
    while (count > 0) {
        DWORD n = 0;
        const auto want = static_cast<DWORD>(count < (1 << 30) ? count : (1 << 30));
        if (!::ReadFile(FFile.Get(), at, want, &n, nullptr) || n == 0)
            throw EReadError();
        at += n;
        count -= n;
    }
    LARGE_INTEGER position{};
    if (::SetFilePointerEx(FFile.Get(), {}, &position, FILE_CURRENT) && position.QuadPart == FState.Size)
        FFile.Close();
}

namespace {

// The file open as `file` is the one held, as it was read: its state first,
// which may say that it changed, then its content, which alone may say that
// it did not. FAT keeps write times to two seconds, and a system's clock moves
// in steps of milliseconds: a save of the same size within one shows nowhere else.
TFileResult Holds(HANDLE file, const TFileState &held, const TFileChange &change, bool &changed)
{
    TFileState now{};
    if (!Describe(file, now))
        return FailureAt(TFileStep::Stat);
    if (now != held) {
        changed = true;
        return TFileFailure{TFileStep::Changed};
    }
    switch (CompareWithRead(change, [file](std::uint8_t *buffer, std::int64_t count, std::int64_t at) {
        return ReadAt(file, buffer, count, at);
    })) {
    case TComparison::Same: return {};
    case TComparison::Differs: changed = true; return TFileFailure{TFileStep::Changed};
    case TComparison::Failed: break;
    }
    return FailureAt(TFileStep::Read);
}

TFileResult HoldsByName(const std::wstring &path, const TFileState &held, const TFileChange &change, bool &changed)
{
    const TFileHandle file = OpenShared(path, GENERIC_READ);
    if (file.Valid())
        return Holds(file.Get(), held, change, changed);
    if (::GetLastError() != ERROR_FILE_NOT_FOUND && ::GetLastError() != ERROR_PATH_NOT_FOUND)
        return FailureAt(TFileStep::Open);
    changed = true;
    return TFileFailure{TFileStep::Changed};
}

} // namespace

TFileResult THeldFile::TSystemOpen::StillHolds(std::span<const std::uint8_t> content)
{
    if (FChanged)
        return Changed();
    return HoldsByName(ReachedFile(FPath, TFileAccess::Read).Path, FState, {content, FState.Size, 0, 0, {}},
                       FChanged);
}

TFileResult THeldFile::TSystemOpen::WriteChange(const TFileChange &change)
{
    if (!FWritable)
        return TFileFailure{TFileStep::Open, ERROR_ACCESS_DENIED};
    if (change.ReadSize != FState.Size || FChanged)
        return Changed();
    // A standard user's first patch of a save that Windows keeps from them:
    // the store's copy is made whole, as Windows makes it, and never over
    // one that the game made meanwhile.
    if (FWriteToStore && !Exists(FWriteTo)) {
        if (const TFileResult held = HoldsByName(ReachedFile(FPath, TFileAccess::Read).Path, FState, change,
                                                 FChanged);
            !held.Done())
            return held;
        MakeStoreFolders({FWriteTo, FPath, true});
        const std::wstring temp = TempNameBeside(FWriteTo);
        TFileResult made = WriteTempFile(temp, change.Content.data(), change.Content.size());
        if (made.Done() && !::MoveFileExW(temp.c_str(), FWriteTo.c_str(), MOVEFILE_WRITE_THROUGH))
            made = ::GetLastError() == ERROR_ALREADY_EXISTS || ::GetLastError() == ERROR_FILE_EXISTS
                ? Changed()
                : FailureAt(TFileStep::Rename);
        if (!made.Done())
            RemoveTemp(temp);
        return made;
    }
    TFileHandle file = OpenShared(FWriteTo, GENERIC_READ | GENERIC_WRITE);
    if (!file.Valid())
        return ::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND
            ? Changed()
            : FailureAt(TFileStep::Open);
    if (IsReadOnly(file.Get()))
        return TFileFailure{TFileStep::Open, ERROR_ACCESS_DENIED};
    if (const TFileResult held = Holds(file.Get(), FState, change, FChanged); !held.Done())
        return held;
    const std::uint8_t *bytes = change.Content.data() + change.At;
    if (const TFileResult written = WriteAt(file.Get(), bytes, change.Count, change.At); !written.Done())
        return written;
    if (!::FlushFileBuffers(file.Get()))
        return FailureAt(TFileStep::Sync);
    // What the disk gives back, in the file the save's name still reaches.
    std::string back(static_cast<std::size_t>(change.Count), '\0');
    const std::optional<std::int64_t> got = ReadAt(file.Get(), reinterpret_cast<std::uint8_t *>(back.data()),
                                                   change.Count, change.At);
    if (!got)
        return FailureAt(TFileStep::Read);
    TFileState named{};
    switch (Identify(ReachedFile(FPath, TFileAccess::Read).Path, named)) {
    case TLookedAt::Found:
        if (named.SameFile(FState))
            break;
        [[fallthrough]];
    case TLookedAt::Missing: return Changed();
    case TLookedAt::Unknown: return FailureAt(TFileStep::Stat);
    }
    if (*got != change.Count || std::memcmp(back.data(), bytes, back.size()) != 0)
        return Changed();
    if (!file.Close())
        return FailureAt(TFileStep::Close);
    return {};
}

TFileResult THeldFile::TSystemOpen::WriteCopy(const AnsiString &dest, std::span<const std::uint8_t> content)
{
    const TReachedFile to = ReachedBeside(FPath, {FWriteTo, FPath, FWriteToStore}, dest);
    if (to.Path.empty())
        return kUnnamed;
    // Never over the save itself, by whichever name; nor where that cannot be told.
    if (const TFileResult apart = NotTheFile(to.Path, FState); !apart.Done())
        return apart;
    // Nor where the save is to go, for a standard user the store's copy not
    // made yet: both names come from the one resolution.
    if (::CompareStringOrdinal(to.Path.data(), static_cast<int>(to.Path.size()), FWriteTo.data(),
                               static_cast<int>(FWriteTo.size()), TRUE)
        == CSTR_EQUAL)
        return TFileFailure{TFileStep::Stat};
    MakeStoreFolders(to);
    // Written into the folder held, by its final path.
    THeldFolder folder;
    if (const TFileResult held = HoldFolderOf(to.Path, folder); !held.Done())
        return held;
    const std::wstring target = WithinReach(folder.Path + L"\\" + to.Path.substr(to.Path.find_last_of(L"\\/") + 1));
    const std::wstring temp = TempNameBeside(target);
    TFileResult written = WriteTempFile(temp, content.data(), content.size());
    if (written.Done() && !::SetFileAttributesW(temp.c_str(), CarriedAttributes(FAttributes)))
        written = FailureAt(TFileStep::Carry);
    // A save that changed while it was read would leave a backup that never was.
    if (written.Done())
        written = StillHolds(content);
    if (!written.Done()) {
        RemoveTemp(temp);
        return written;
    }
    return PutCopyInPlace(temp, target);
}

std::unique_ptr<THeldFile::TOpen> THeldFile::NewOpen()
{
    return std::make_unique<TSystemOpen>();
}
