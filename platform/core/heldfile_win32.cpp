#include "platform/core/fileutil.h"

#include <cstdint>
#include <cwchar>

#include "platform/core/fileutil_win32.h"
#include "platform/core/virtualstore_win32.h"

// The held file: told apart by volume serial number and file index.
namespace {

constexpr std::uint64_t kHashStart = 14695981039346656037ull;

std::uint64_t Hashed(std::uint64_t hash, const std::uint8_t *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// The new backup: `size` bytes from `data` in a flushed copy beside `to`,
// with those of `attributes` that a program may set, but never read-only,
// renamed over it.
TFileResult WriteNewCopy(const std::wstring &to, DWORD attributes, const std::uint8_t *data, std::size_t size)
{
    const std::wstring temp = TempNameBeside(to);
    TFileResult written = WriteTempFile(temp, data, size);
    const DWORD carried = attributes
        & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE
           | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY);
    if (written.Done() && !::SetFileAttributesW(temp.c_str(), carried ? carried : FILE_ATTRIBUTE_NORMAL))
        written = FailureAt(TFileStep::Carry);
    if (!written.Done()) {
        RemoveTemp(temp);
        return written;
    }
    return PutCopyInPlace(temp, to);
}

} // namespace

THeldFile::~THeldFile() = default;

// Shared every way while it is read: the game may open, write and replace its
// save meanwhile (denying it would fail the game's own save). Once read whole
// it is closed, since Windows lets no program rename a new file over one that
// is open; its state, kept, tells of any change from then on.
void THeldFile::Open(const AnsiString &chosen)
{
    FFile.Close();
    FPath = chosen;
    FChanged = false;
    FUnknown = 0;
    FHash = kHashStart;
    FHashed = 0;
    // Where the rewrite goes, fixed now: the file read, or for a standard
    // user its place in the virtual store. Asked before the file is opened:
    // that look, for writing and deletion, shares only reading.
    const TReachedFile written = ReachedFile(chosen, TFileAccess::Write);
    FWriteTo = written.Path;
    FWriteToStore = written.InStore;
    TReplaced replaced;
    FWritable = !FWriteTo.empty() && (!Exists(FWriteTo) || LookAt(FWriteTo, replaced).Done());
    const TReachedFile read = ReachedFile(chosen, TFileAccess::Read);
    TFileHandle file(::CreateFileW(read.Path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    TFileState state {};
    BY_HANDLE_FILE_INFORMATION info {};
    // Only files on a disk: reading a console, a port or a pipe could wait for ever.
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.Get(), &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !Describe(file.Get(), state))
        throw EFOpenError(read.Shown);
    FFile = std::move(file);
    FState = state;
    FAttributes = info.dwFileAttributes;
}

void THeldFile::ReadBuffer(void *buffer, std::int64_t count)
{
    auto *at = static_cast<std::uint8_t *>(buffer);
    while (count > 0) {
        DWORD n = 0;
        const auto want = static_cast<DWORD>(count < (1 << 30) ? count : (1 << 30));
        if (!::ReadFile(FFile.Get(), at, want, &n, nullptr) || n == 0)
            throw EReadError();
        FHash = Hashed(FHash, at, n);
        FHashed += n;
        at += n;
        count -= n;
    }
    if (FHashed == FState.Size)
        FFile.Close();
}

// What the name reaches now must be the file read, as it was read: the game's
// save written in place, cut, renamed over it, or put by Windows into the
// virtual store meanwhile, each shows there.
bool THeldFile::CheckUnchanged()
{
    if (FChanged || FUnknown != 0)
        return false;
    TFileState now {};
    switch (Identify(ReachedFile(FPath, TFileAccess::Read).Path, now)) {
    case TLookedAt::Missing: FChanged = true; break;
    case TLookedAt::Found: FChanged = now != FState; break;
    case TLookedAt::Unknown: FUnknown = static_cast<int>(::GetLastError() ? ::GetLastError() : ERROR_ACCESS_DENIED);
    }
    return !FChanged && FUnknown == 0;
}

// The file read again: the same size and content as read, or another
// program wrote it. FAT keeps write times to two seconds, and a system's
// clock moves in steps of milliseconds: a save of the same size within one
// shows nowhere else.
bool THeldFile::HoldsWhatWasRead()
{
    const TFileHandle file(::CreateFileW(ReachedFile(FPath, TFileAccess::Read).Path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::uint64_t hash = kHashStart;
    std::int64_t read = 0;
    std::uint8_t chunk[1 << 16];
    for (DWORD n = 1; n > 0; read += n) {
        if (!file.Valid() || !::ReadFile(file.Get(), chunk, sizeof chunk, &n, nullptr)) {
            FUnknown = static_cast<int>(::GetLastError());
            return false;
        }
        hash = Hashed(hash, chunk, n);
    }
    FChanged = read != FHashed || hash != FHash;
    return !FChanged;
}

TFileResult THeldFile::Replace(const void *data, std::size_t size)
{
    if (!CheckUnchanged())
        return NotUnchanged();
    if (FWriteToStore)
        MakeStoreFolders({FWriteTo, FPath, true});
    FFile.Close(); // a file left empty was never read
    // The last look, right before the replacement takes the file's place (or
    // its first byte goes in).
    const auto lastLook = [this]() -> TFileResult {
        return CheckUnchanged() && HoldsWhatWasRead() ? TFileResult() : TFileResult(NotUnchanged());
    };
    return ReplaceReachedFile(FWriteTo, static_cast<const std::uint8_t *>(data), size, lastLook);
}

TFileResult THeldFile::WriteCopy(const AnsiString &dest, const void *data, std::size_t size)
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
        return TFileFailure {TFileStep::Stat};
    MakeStoreFolders(to);
    return WriteNewCopy(to.Path, FAttributes, static_cast<const std::uint8_t *>(data), size);
}
