#include "platform/core/files/virtualstore_win32.h"

#include <initializer_list>
#include <string_view>
#include <vector>
#include <windows.h>
#include <shlobj.h>

#include "platform/core/files/filehandle.h"
#include "platform/core/files/widepath_win32.h"

namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\", kExtendedUnc = L"\\\\?\\UNC\\";

std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR wide = nullptr;
    std::wstring path;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &wide)))
        path = wide;
    ::CoTaskMemFree(wide);
    return path;
}

std::wstring LocalVirtualStore()
{
    const std::wstring local = KnownFolder(FOLDERID_LocalAppData);
    return local.empty() ? local : local + L"\\VirtualStore";
}

bool Exists(const std::wstring &path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::wstring &path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The path as the system resolves a name: whole, with "\", without "." and
// "..", the dots and blanks that end a name dropped. An extended-length name
// is taken as it stands, as the system takes it.
std::wstring FullPath(const std::wstring &path)
{
    if (path.starts_with(kExtended))
        return path;
    std::wstring full(::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD length = full.empty()
        ? 0
        : ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(length < full.size() ? length : 0);
    return full;
}

// "C:\..." or "\\server\share\..." as the extended-length form has it.
std::wstring Extended(const std::wstring &plain)
{
    if (plain.starts_with(kExtended) || plain.starts_with(L"\\\\.\\"))
        return plain;
    if (plain.starts_with(L"\\\\"))
        return std::wstring(kExtendedUnc) + plain.substr(2);
    return std::wstring(kExtended) + plain;
}

// The other way: what a user would type.
std::wstring Plain(const std::wstring &path)
{
    if (path.starts_with(kExtendedUnc))
        return L"\\\\" + path.substr(kExtendedUnc.size());
    if (path.starts_with(kExtended))
        return path.substr(kExtended.size());
    return path;
}

// The final path of what is there, every other name of it (8.3 names, links,
// junctions, "\\?\", "\\.\") resolved; empty when it cannot be opened.
std::wstring FinalPathOf(const std::wstring &path)
{
    const TFileHandle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.Valid() ? Plain(FinalPath(file.Get())) : std::wstring();
}

// How much of a full path names its root: "C:\", "\\server\share\", with
// their extended-length prefixes.
std::size_t RootLength(const std::wstring &full)
{
    const bool device = full.starts_with(kExtended) || full.starts_with(L"\\\\.\\");
    const bool unc = full.starts_with(kExtendedUnc) || (full.starts_with(L"\\\\") && !device);
    std::size_t at = full.starts_with(kExtendedUnc) ? kExtendedUnc.size() : device ? 4 : unc ? 2 : 0;
    for (int parts = unc ? 2 : 1; parts > 0; --parts) {
        at = full.find(L'\\', at);
        if (at == std::wstring::npos)
            return full.size();
        ++at;
    }
    return at;
}

// The final path of `full`, in its plain form; for a name that is not there
// (yet), that of the nearest folder above it that is, followed by the rest.
// Empty when no folder of it can be opened.
std::wstring FinalName(const std::wstring &full)
{
    if (std::wstring final = FinalPathOf(full); !final.empty())
        return final;
    const std::size_t root = RootLength(full);
    const auto cut = full.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut + 1 < root || full.size() <= root)
        return {};
    const std::wstring above = FinalName(full.substr(0, cut + 1 == root ? root : cut));
    if (above.empty())
        return above;
    return (above.ends_with(L'\\') ? above.substr(0, above.size() - 1) : above) + full.substr(cut);
}

std::wstring FolderOf(const std::wstring &path)
{
    const auto cut = path.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// Whether `path` is `folder` or lies below it, ignoring letter case as the
// file system does.
bool Within(const std::wstring &path, const std::wstring &folder)
{
    if (folder.empty() || path.size() < folder.size()
        || (path.size() > folder.size() && path[folder.size()] != L'\\' && folder.back() != L'\\'))
        return false;
    return ::CompareStringOrdinal(path.data(), static_cast<int>(folder.size()), folder.data(),
                                  static_cast<int>(folder.size()), TRUE)
        == CSTR_EQUAL;
}

bool SameName(const std::wstring &a, const std::wstring &b)
{
    return a.size() == b.size() && Within(a, b);
}

// The folders Windows virtualises for an old program, by their final paths.
const std::vector<std::wstring> &VirtualisedFolders()
{
    static const std::vector<std::wstring> folders = [] {
        std::vector<std::wstring> found;
        for (const KNOWNFOLDERID &id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_Windows})
            if (const std::wstring folder = KnownFolder(id); !folder.empty()) {
                const std::wstring final = FinalName(FullPath(folder));
                found.push_back(final.empty() ? folder : final);
            }
        return found;
    }();
    return folders;
}

// Where the virtual store keeps the file or folder of the final path `final`;
// "" when Windows does not virtualise it.
std::wstring TwinOf(const std::wstring &final)
{
    if (final.size() < 2 || final[1] != L':')
        return {};
    for (const std::wstring &folder : VirtualisedFolders()) {
        if (!Within(final, folder))
            continue;
        const std::wstring root = VirtualStoreRoot();
        const std::wstring full = root.empty() ? root : FullPath(root);
        if (full.empty())
            return full;
        // The drive ("C:") goes; the store keeps the rest of the path.
        return Extended((full.ends_with(L'\\') ? full.substr(0, full.size() - 1) : full) + final.substr(2));
    }
    return {};
}

// An existing file is judged by opening it for writing. Its read-only
// attribute is the player's own protection and no denial: the write fails
// then as anywhere else. A new file is judged by creating it, for a moment.
bool WriteDenied(const std::wstring &path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    const TFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         exists ? OPEN_EXISTING : CREATE_NEW,
                                         exists ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return !file.Valid() && ::GetLastError() == ERROR_ACCESS_DENIED;
}

// A chosen name and what it stands for.
struct TLook {
    TReachedFile AsChosen;
    std::wstring Real; // the final path, extended; empty when not virtualised
    std::wstring Twin; // its place in the store, extended; empty when not virtualised
};

TLook LookUp(const AnsiString &chosen)
{
    TLook look{{WidePath(chosen), chosen, false}, {}, {}};
    if (look.AsChosen.Path.empty())
        return look;
    const std::wstring final = FinalName(FullPath(look.AsChosen.Path));
    look.Twin = TwinOf(final);
    if (!look.Twin.empty())
        look.Real = Extended(final);
    return look;
}

TReachedFile InStore(const TLook &look)
{
    const AnsiString shown = AnsiPath(Plain(look.Twin));
    return {look.Twin, shown.empty() ? look.AsChosen.Shown : shown, true};
}

// As Windows does for the game: its copy first; a write where the game may
// not write goes to the copy's place. A folder that the virtual store has was
// denied to the game before, so a new file of that folder goes there too.
TReachedFile Reached(const TLook &look, TFileAccess access)
{
    if (look.Twin.empty())
        return look.AsChosen;
    if (Exists(look.Twin))
        return InStore(look);
    if (access == TFileAccess::Read)
        return look.AsChosen;
    const bool redirected = Exists(look.Real)
        ? WriteDenied(look.Real)
        : IsFolder(FolderOf(look.Twin)) || (IsFolder(FolderOf(look.Real)) && WriteDenied(look.Real));
    return redirected ? InStore(look) : look.AsChosen;
}

// The final path of the folder a chosen name is in.
std::wstring FinalFolderOf(const AnsiString &chosen)
{
    const std::wstring wide = WidePath(chosen);
    return wide.empty() ? wide : FolderOf(FinalName(FullPath(wide)));
}

void MakeFolders(const std::wstring &folder)
{
    if (folder.size() <= kExtended.size() || IsFolder(folder))
        return;
    MakeFolders(FolderOf(folder));
    ::CreateDirectoryW(folder.c_str(), nullptr);
}

} // namespace

TFolderLookup VirtualStoreRoot = LocalVirtualStore;

AnsiString VirtualStoreTwin(const AnsiString &folder)
{
    const TLook look = LookUp(folder);
    return !look.Twin.empty() && IsFolder(look.Twin) ? AnsiPath(Plain(look.Twin)) : AnsiString();
}

TReachedFile ReachedFile(const AnsiString &chosen, TFileAccess access)
{
    return Reached(LookUp(chosen), access);
}

TReachedFile ReachedBeside(const AnsiString &source, const AnsiString &dest)
{
    return ReachedBeside(source, ReachedFile(source, TFileAccess::Write), dest);
}

TReachedFile ReachedBeside(const AnsiString &source, const TReachedFile &sourceWritten, const AnsiString &dest)
{
    const TLook look = LookUp(dest);
    const std::wstring folder = FinalFolderOf(dest);
    if (folder.empty() || !SameName(folder, FinalFolderOf(source)))
        return Reached(look, TFileAccess::Write);
    if (sourceWritten.InStore && !look.Twin.empty())
        return InStore(look);
    return look.AsChosen;
}

void MakeStoreFolders(const TReachedFile &file)
{
    if (file.InStore)
        MakeFolders(FolderOf(file.Path));
}
