#include "platform/core/virtualstore.h"

#include <initializer_list>
#include <vector>
#include <windows.h>
#include <shlobj.h>

#include "platform/core/pathsplit.h"

namespace {

// A known folder in the ANSI code page; "" when it has a character the code
// page cannot spell, as no ANSI function could reach it.
AnsiString KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR wide = nullptr;
    AnsiString path;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &wide))) {
        const UINT cp = ::GetACP();
        const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
        BOOL lossy = FALSE;
        BOOL *lossyOut = cp == CP_UTF8 ? nullptr : &lossy; // UTF-8 spells everything and takes no such flag
        const int size = ::WideCharToMultiByte(cp, flags, wide, -1, nullptr, 0, nullptr, lossyOut);
        if (size > 1 && !lossy) {
            path.resize(static_cast<std::size_t>(size));
            ::WideCharToMultiByte(cp, flags, wide, -1, path.data(), size, nullptr, nullptr);
            path.resize(static_cast<std::size_t>(size - 1));
        }
    }
    ::CoTaskMemFree(wide);
    return path;
}

AnsiString LocalVirtualStore()
{
    const AnsiString local = KnownFolder(FOLDERID_LocalAppData);
    return local.empty() ? local : local + "\\VirtualStore";
}

// The folders Windows virtualises for an old program.
const std::vector<AnsiString> &VirtualisedFolders()
{
    static const std::vector<AnsiString> folders = [] {
        std::vector<AnsiString> found;
        for (const KNOWNFOLDERID &id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_Windows})
            if (AnsiString folder = KnownFolder(id); !folder.empty())
                found.push_back(std::move(folder));
        return found;
    }();
    return folders;
}

bool Exists(const AnsiString &path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const AnsiString &path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The path as the system resolves it: whole, with "\", without "." and "..".
AnsiString FullPath(const AnsiString &path)
{
    AnsiString full(MAX_PATH, '\0');
    DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    full.resize(length < full.size() ? length : 0);
    return full;
}

// Whether `path` is `folder` or lies below it, ignoring letter case as the
// file system does.
bool Within(const AnsiString &path, const AnsiString &folder)
{
    if (path.size() < folder.size()
        || (path.size() > folder.size() && path[folder.size()] != '\\' && folder.back() != '\\'))
        return false;
    return ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.data(), static_cast<int>(folder.size()),
                            folder.data(), static_cast<int>(folder.size()))
        == CSTR_EQUAL;
}

// Where the virtual store keeps the file or folder `full`; "" when Windows
// does not virtualise it.
AnsiString TwinOf(const AnsiString &full)
{
    for (const AnsiString &folder : VirtualisedFolders()) {
        if (!Within(full, folder))
            continue;
        const AnsiString root = VirtualStoreRoot();
        // The drive ("C:") goes; the store keeps the rest of the path.
        return root.empty() ? root : root + full.substr(2);
    }
    return {};
}

AnsiString FolderOf(const AnsiString &path)
{
    const TPathParts parts = SplitPath(path);
    return parts.Drive + parts.Dir;
}

// Makes `folder` and those above it, as far as they are missing.
void MakeFolders(const AnsiString &folder)
{
    if (folder.empty() || IsFolder(folder))
        return;
    AnsiString parent = FolderOf(folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder);
    if (parent.size() < folder.size())
        MakeFolders(parent);
    ::CreateDirectoryA(folder.c_str(), nullptr);
}

// An existing file is judged by opening it for writing. Its read-only
// attribute is the player's own protection and no denial: the write fails
// then as anywhere else. A new file is judged by creating it, for a moment.
bool SystemDeniesWrite(const AnsiString &path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, exists ? OPEN_EXISTING : CREATE_NEW,
                                exists ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return false;
    }
    return ::GetLastError() == ERROR_ACCESS_DENIED;
}

} // namespace

TFolderLookup VirtualStoreRoot = LocalVirtualStore;
TWriteProbe WriteDenied = SystemDeniesWrite;

AnsiString VirtualStoreTwin(const AnsiString &folder)
{
    const AnsiString twin = TwinOf(FullPath(folder));
    return IsFolder(twin) ? twin : AnsiString();
}

// As Windows does for the game: its copy first; a write where the game may
// not write goes to the copy's place. A folder that the virtual store has was
// denied to the game before, so a new file of that folder goes there too:
// the backup lands beside the copy it keeps.
AnsiString VirtualisedPath(const AnsiString &path, FileAccess access)
{
    const AnsiString full = FullPath(path);
    const AnsiString twin = TwinOf(full);
    if (twin.empty() || Exists(twin))
        return twin.empty() ? path : twin;
    if (access == FileAccess::Read)
        return path;
    const bool redirected = Exists(full)
        ? WriteDenied(full)
        : IsFolder(FolderOf(twin)) || (IsFolder(FolderOf(full)) && WriteDenied(full));
    if (!redirected)
        return path;
    MakeFolders(FolderOf(twin));
    return twin;
}
