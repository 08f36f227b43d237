#include "platform/core/fileutil.h"

#include <cstdint>
#include <cstdio>
#include <windows.h>

#include "platform/core/virtualstore.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    bool Valid() const { return handle != INVALID_HANDLE_VALUE; }
    bool Close()
    {
        const bool ok = !Valid() || ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        return ok;
    }
    HANDLE handle;
};

bool Exists(const AnsiString &path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Length of the folder part, up to its last separator or the drive's colon.
// A Shift-JIS character whose second byte is a backslash can only move the cut
// behind itself, still inside the same folder.
std::size_t FolderLength(const AnsiString &path)
{
    const auto separator = path.find_last_of("\\/");
    if (separator != AnsiString::npos)
        return separator + 1;
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// The name is fixed for each target, so that a file left behind by a run that
// was killed is taken over and removed by the next one. It starts with "~" as
// temporary files do here; a leading dot would hide it under Wine.
AnsiString TempNameBeside(const AnsiString &target)
{
    const std::size_t folder = FolderLength(target);
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = folder; i < target.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(target[i])) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "~pelnax-%016llx.tmp", static_cast<unsigned long long>(hash));
    return target.substr(0, folder) + name;
}

void RemoveTemp(const AnsiString &temp)
{
    ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL); // a copy of a read-only file is read-only
    ::DeleteFileA(temp.c_str());
}

bool WriteAll(HANDLE file, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        if (!::WriteFile(file, data, chunk, &n, nullptr) || n == 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Whether we may write the file, and how many names it has.
bool ProbeWritable(const AnsiString &path, DWORD &links)
{
    FileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info {};
    if (!file.Valid() || ::GetFileType(file.handle) != FILE_TYPE_DISK
        || !::GetFileInformationByHandle(file.handle, &info))
        return false;
    links = info.nNumberOfLinks;
    return true;
}

void WriteInPlace(const AnsiString &path, const std::uint8_t *data, std::size_t size)
{
    FileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        throw EFCreateError(path);
    const bool written = WriteAll(file.handle, data, size) && ::SetEndOfFile(file.handle)
        && ::FlushFileBuffers(file.handle);
    if (!file.Close() || !written)
        throw EWriteError();
}

// ReplaceFileA keeps the replaced file's security and creation time.
bool MoveOver(const AnsiString &temp, const AnsiString &target, bool replacing)
{
    if (replacing) {
        if (::ReplaceFileA(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr))
            return true;
        if (::GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT)
            return false;
        // The old file is gone already; only the rename is left to do.
    }
    return ::MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

enum class Replaced { Done, NotCreated, NotWritten };

// Writes a fresh temporary file beside `target`, flushes it and moves it over
// the target, which keeps its `attributes` (none for a new file). On failure
// the target is untouched and the temporary file gone.
Replaced ReplaceByRename(const AnsiString &target, DWORD attributes, const std::uint8_t *data, std::size_t size)
{
    const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
    const AnsiString temp = TempNameBeside(target);
    RemoveTemp(temp);
    FileHandle out(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.Valid())
        return Replaced::NotCreated;
    const bool flushed = WriteAll(out.handle, data, size) && ::FlushFileBuffers(out.handle);
    const bool closed = out.Close();
    // The attributes are carried over by hand: Wine's ReplaceFileA drops them.
    if (flushed && closed && (!replacing || ::SetFileAttributesA(temp.c_str(), attributes))
        && MoveOver(temp, target, replacing))
        return Replaced::Done;
    // Once the old file is gone, the temporary file is the one copy left.
    if (!replacing || Exists(target))
        RemoveTemp(temp);
    return Replaced::NotWritten;
}

// CopyFileA leaves the copy in the cache; it must be on disk before it takes
// the backup's place. Flushing needs write access, which the copy of a
// read-only file has only while its attribute is off.
bool FlushCopy(const AnsiString &path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly)
        ::SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    FileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool flushed = file.Valid() && ::FlushFileBuffers(file.handle) && file.Close();
    if (readOnly)
        ::SetFileAttributesA(path.c_str(), attributes);
    return flushed;
}

} // namespace

void ReplaceFileContent(const AnsiString &chosen, const void *data, std::size_t size)
{
    const AnsiString path = VirtualisedPath(chosen, FileAccess::Write);
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        // Replacing a read-only file would succeed; writing it must not.
        DWORD links = 0;
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) || !ProbeWritable(path, links))
            throw EFCreateError(path);
        if (links > 1) { // its other names must keep seeing the same file
            WriteInPlace(path, bytes, size);
            return;
        }
    }
    switch (ReplaceByRename(path, attributes, bytes, size)) {
    case Replaced::Done: return;
    case Replaced::NotCreated:
        if (!exists)
            throw EFCreateError(path);
        WriteInPlace(path, bytes, size); // a folder we may not add a file to, or no room in the path
        return;
    case Replaced::NotWritten: throw EWriteError();
    }
}

bool CopyFileReplacing(const AnsiString &chosenSource, const AnsiString &chosenDest)
{
    const AnsiString source = VirtualisedPath(chosenSource, FileAccess::Read);
    const AnsiString dest = VirtualisedPath(chosenDest, FileAccess::Write);
    const DWORD from = ::GetFileAttributesA(source.c_str());
    if (from == INVALID_FILE_ATTRIBUTES || (from & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // A read-only destination is refused, as CopyFileA itself refuses it.
    const DWORD to = ::GetFileAttributesA(dest.c_str());
    if (to != INVALID_FILE_ATTRIBUTES && (to & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    const AnsiString temp = TempNameBeside(dest);
    RemoveTemp(temp);
    if (::CopyFileA(source.c_str(), temp.c_str(), TRUE) && FlushCopy(temp)
        && ::MoveFileExA(temp.c_str(), dest.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    RemoveTemp(temp);
    return false;
}

bool FileExists(const AnsiString &chosen)
{
    const AnsiString path = VirtualisedPath(chosen, FileAccess::Read);
    if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool RemoveFile(const AnsiString &chosen)
{
    const AnsiString path = VirtualisedPath(chosen, FileAccess::Read); // the game's copy goes first, as Windows has it
    return ::DeleteFileA(path.c_str());
}
