#include "platform/core/files/linkowners_win32.h"

#include <accctrl.h>
#include <aclapi.h>
#include <algorithm>
#include <cstring>
#include <winioctl.h>

#include "platform/core/files/filehandle.h"
#include "platform/core/files/fileservices_win32.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TOwner Bytes(PSID sid)
{
    if (!sid || !::IsValidSid(sid))
        return {};
    const auto *at = static_cast<const std::uint8_t *>(sid);
    return TOwner(at, at + ::GetLengthSid(sid));
}

TOwner WellKnown(WELL_KNOWN_SID_TYPE type)
{
    std::uint8_t sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    return ::CreateWellKnownSid(type, nullptr, sid, &size) ? Bytes(sid) : TOwner{};
}

// Ours, and those whose links we may follow wherever they lead: no standard
// user can make a link theirs.
const std::vector<TOwner> &Trusted()
{
    static const std::vector<TOwner> trusted = [] {
        std::vector<TOwner> owners{WellKnown(WinLocalSystemSid), WellKnown(WinBuiltinAdministratorsSid)};
        HANDLE token = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            alignas(TOKEN_USER) std::uint8_t buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
            DWORD size = 0;
            if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
                owners.push_back(Bytes(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid));
            if (::GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size))
                owners.push_back(Bytes(reinterpret_cast<TOKEN_OWNER *>(buffer)->Owner));
            ::CloseHandle(token);
        }
        std::erase(owners, TOwner{});
        return owners;
    }();
    return trusted;
}

enum class TReached { Found, Missing, Unknown };

bool NotThere(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The owner of what `path` leads to, links followed.
TReached OwnerReached(const std::wstring &path, TOwner &owner)
{
    const TFileHandle file(::CreateFileW(path.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid())
        return NotThere(::GetLastError()) ? TReached::Missing : TReached::Unknown;
    owner = OwnerOf(file.Get());
    return owner.empty() ? TReached::Unknown : TReached::Found;
}

std::wstring FullPath(const std::wstring &path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return {};
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Where the first name after `count` more names from `at` starts.
std::wstring::size_type SkipNames(const std::wstring &path, std::wstring::size_type at, int count)
{
    for (; count > 0 && at < path.size(); --count) {
        while (at < path.size() && !IsSeparator(path[at]))
            ++at;
        if (at < path.size())
            ++at;
    }
    return at;
}

// The length of the part no link can be: the drive, the share or the volume,
// with its separator.
std::wstring::size_type RootLength(const std::wstring &path)
{
    if (path.starts_with(L"\\\\?\\UNC\\"))
        return SkipNames(path, 8, 2);
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\"))
        return SkipNames(path, 4, 1);
    if (path.starts_with(L"\\\\"))
        return SkipNames(path, 2, 2);
    return SkipNames(path, 0, 1);
}

std::wstring FolderOf(const std::wstring &path)
{
    const auto cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// What a symbolic link or junction says it leads to, as a full name; empty
// where it says nothing we can read.
std::wstring LinkTarget(HANDLE link, const std::wstring &path)
{
    std::vector<std::uint8_t> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    if (!::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                           &size, nullptr)
        || size < 16)
        return {};
    DWORD tag = 0;
    WORD name[2]{}; // the substitute name's offset and length, in bytes
    std::memcpy(&tag, data.data(), sizeof tag);
    std::memcpy(name, data.data() + 8, sizeof name);
    std::size_t names = 16;
    bool relative = false;
    if (tag == IO_REPARSE_TAG_SYMLINK) {
        ULONG flags = 0;
        std::memcpy(&flags, data.data() + 16, sizeof flags);
        relative = flags & 1; // SYMLINK_FLAG_RELATIVE
        names = 20;
    } else if (tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return {};
    }
    if (names + name[0] + name[1] > size || name[1] == 0)
        return {};
    std::wstring target(name[1] / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), data.data() + names + name[0], target.size() * sizeof(wchar_t));
    if (relative)
        return FullPath(FolderOf(path) + L"\\" + target);
    if (target.starts_with(L"\\??\\"))
        target[1] = L'\\'; // the NT name of a Win32 one
    return target;
}

TFileHandle OpenItself(const std::wstring &path, DWORD access)
{
    return TFileHandle(::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Its attributes alone first: a folder on the way that we may pass through
// need not let us read its security.
TNameLook LookAtNameItself(const std::wstring &path)
{
    const TFileHandle file = OpenItself(path, FILE_READ_ATTRIBUTES);
    if (!file.Valid())
        return {NotThere(::GetLastError()) ? TNameLook::TKind::Missing : TNameLook::TKind::Unknown, {}, {}};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(file.Get(), FileAttributeTagInfo, &tag, sizeof tag))
        return {};
    // A cloud file, a compressed or deduplicated one is a reparse point too,
    // but leads nowhere else.
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsReparseTagNameSurrogate(tag.ReparseTag))
        return {TNameLook::TKind::Plain, {}, {}};
    const TFileHandle link = OpenItself(path, READ_CONTROL | FILE_READ_ATTRIBUTES);
    TOwner owner = link.Valid() ? OwnerOf(link.Get()) : TOwner{};
    if (owner.empty())
        return {};
    return {TNameLook::TKind::Link, std::move(owner), LinkTarget(link.Get(), path)};
}

// A link met at `path`, as `look` showed it.
TFileResult JudgeLink(const std::wstring &path, const TNameLook &look)
{
    TOwner reached;
    switch (OwnerReached(path, reached)) {
    case TReached::Found: break;
    case TReached::Missing:
        // A link to nothing makes what it leads to: judged by its folder.
        if (look.Target.empty() || OwnerReached(FolderOf(look.Target), reached) != TReached::Found)
            return FailureAt(TFileStep::Stat);
        break;
    case TReached::Unknown: return FailureAt(TFileStep::Stat);
    }
    if (!MayFollow(look.Owner, reached))
        return TFileFailure{TFileStep::Open, ERROR_ACCESS_DENIED};
    return {};
}

} // namespace

TOwner OwnerOf(HANDLE file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor)
        != ERROR_SUCCESS)
        return {};
    TOwner bytes = Bytes(owner);
    ::LocalFree(descriptor);
    return bytes;
}

bool MayFollow(const TOwner &link, const TOwner &reached)
{
    if (link.empty())
        return false;
    const std::vector<TOwner> &trusted = Trusted();
    return link == reached || std::find(trusted.begin(), trusted.end(), link) != trusted.end();
}

TNameLooker LookAtName = LookAtNameItself;

TFileResult JudgeLinks(const std::wstring &path)
{
    const std::wstring full = FullPath(path);
    if (full.empty())
        return FailureAt(TFileStep::Stat);
    for (auto end = RootLength(full); end < full.size();) {
        end = std::find_if(full.begin() + static_cast<std::ptrdiff_t>(end) + 1, full.end(), IsSeparator)
            - full.begin();
        const std::wstring named = full.substr(0, end);
        const TNameLook look = LookAtName(named);
        switch (look.Kind) {
        case TNameLook::TKind::Missing: return {}; // nothing further is there to lead anywhere
        case TNameLook::TKind::Plain: break;
        case TNameLook::TKind::Link:
            if (const TFileResult judged = JudgeLink(named, look); !judged.Done())
                return judged;
            break;
        case TNameLook::TKind::Unknown: return FailureAt(TFileStep::Stat);
        }
    }
    return {};
}

TFileResult HoldFolderOf(const std::wstring &path, THeldFolder &folder)
{
    const std::wstring full = FullPath(path);
    const auto cut = full.find_last_of(L"\\/");
    if (full.empty() || cut == std::wstring::npos)
        return FailureAt(TFileStep::Stat);
    const std::wstring named = full.substr(0, std::max(cut, RootLength(full))); // a drive's root keeps its "\\"
    // Held first and judged after: a link put on the way before the folder
    // was opened is met by the look, one put there after it leads the name
    // to another folder. Held to list it, for an open for attributes alone
    // has its sharing ignored; the folder was listed when the save was chosen.
    folder.Handle = TFileHandle(::CreateFileW(named.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.Handle.Valid())
        return FailureAt(TFileStep::Open);
    if (const TFileResult judged = JudgeLinks(full); !judged.Done())
        return judged;
    TFileState held{}, found{};
    if (!Describe(folder.Handle.Get(), held) || Identify(named, found) != TLookedAt::Found || !found.SameFile(held))
        return TFileFailure{TFileStep::Stat};
    // Wine names no folder past MAX_PATH: that one is reached by the name judged.
    folder.Path = FinalPath(folder.Handle.Get());
    if (folder.Path.empty())
        folder.Path = named;
    while (folder.Path.ends_with(L'\\'))
        folder.Path.pop_back();
    return {};
}
