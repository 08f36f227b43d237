#include "platform/core/store/registry_win32.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr REGSAM kReadWrite = KEY_QUERY_VALUE | KEY_SET_VALUE;

LONG OpenSystemKey(SystemKey root, const char *path, bool canCreate, REGSAM access, SystemKey *opened)
{
    return canCreate
        ? ::RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, opened, nullptr)
        : ::RegOpenKeyExA(root, path, 0, access, opened);
}

LONG OpenLocalMachineKey(const char *path, bool canCreate, REGSAM access, SystemKey *opened)
{
    return OpenSystemKey(HKEY_LOCAL_MACHINE, path, canCreate, access, opened);
}

bool HasValue(SystemKey key, const AnsiString &name)
{
    return key && ::RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool SetDword(SystemKey key, const AnsiString &name, DWORD value)
{
    return key
        && ::RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value)
        == ERROR_SUCCESS;
}

bool SetText(SystemKey key, const AnsiString &name, const AnsiString &text)
{
    return key
        && ::RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1))
        == ERROR_SUCCESS;
}

// The original was a 32-bit program: its HKEY_LOCAL_MACHINE\SOFTWARE is the
// 32-bit view, SOFTWARE\WOW6432Node in the 64-bit one, and the virtual store
// keeps its keys by that name too.
AnsiString VirtualStoreKey(const AnsiString &path)
{
    constexpr std::size_t kSoftware = sizeof "SOFTWARE" - 1;
    const bool software = path.size() >= kSoftware && ::_strnicmp(path.c_str(), "SOFTWARE", kSoftware) == 0
        && (path.size() == kSoftware || path[kSoftware] == '\\');
    if (!software)
        return kVirtualStore + path;
    return kVirtualStore + path.substr(0, kSoftware) + "\\WOW6432Node" + path.substr(kSoftware);
}

} // namespace

TMachineKeyOpener OpenMachineKey = OpenLocalMachineKey;

TRegistry::TRegistry() = default;

// Closing a system key raises nothing.
TRegistry::~TRegistry()
{
    CloseKey();
}

// Below HKEY_LOCAL_MACHINE, in its 32-bit view, a value is read from the
// user's virtual store first, as Windows does for an old program, so that
// what it stored there on a standard user's behalf is found again; writes go
// to HKEY_LOCAL_MACHINE and, where a standard user may not write, to the
// virtual store.
bool TRegistry::OpenKey(const AnsiString &key, bool canCreate)
{
    CloseKey();
    // Every key is named from the root; a leading backslash says so again.
    const char *path = key.c_str() + (key.starts_with('\\') ? 1 : 0);
    if (RootKey != kRootLocalMachine)
        return OpenSystemKey(HKEY_CURRENT_USER, path, canCreate, kReadWrite, &FCurrentKey) == ERROR_SUCCESS;

    if (OpenMachineKey(path, canCreate, kReadWrite | KEY_WOW64_32KEY, &FCurrentKey) == ERROR_ACCESS_DENIED) {
        FWriteDenied = true;
        OpenMachineKey(path, false, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &FCurrentKey);
    }
    const AnsiString virtualPath = VirtualStoreKey(path);
    OpenSystemKey(HKEY_CURRENT_USER, virtualPath.c_str(), canCreate && FWriteDenied, kReadWrite, &FVirtualKey);
    return FCurrentKey || FVirtualKey;
}

void TRegistry::CloseKey()
{
    // Closed, not flushed: the registry writes its keys out in its own time.
    for (SystemKey *key : {&FCurrentKey, &FVirtualKey}) {
        if (*key)
            ::RegCloseKey(*key);
        *key = nullptr;
    }
    FWriteDenied = false;
}

std::int32_t TRegistry::ReadInteger(const AnsiString &name)
{
    const SystemKey key = HasValue(FVirtualKey, name) ? FVirtualKey : FCurrentKey;
    DWORD type = REG_NONE, size = 0;
    if (!key || ::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        throw ERegistryException::GetFailed(name);
    if (type != REG_DWORD)
        throw ERegistryException::WrongType(name);
    DWORD value = 0;
    size = sizeof value;
    if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(&value), &size)
            != ERROR_SUCCESS
        || size != sizeof value)
        throw ERegistryException::GetFailed(name);
    return static_cast<std::int32_t>(value);
}

void TRegistry::WriteInteger(const AnsiString &name, std::int32_t value)
{
    const auto data = static_cast<DWORD>(value);
    // A value the virtual store holds would be read before the new one: it
    // is replaced as well.
    const bool stored = FWriteDenied
        ? SetDword(FVirtualKey, name, data)
        : SetDword(FCurrentKey, name, data) && (!HasValue(FVirtualKey, name) || SetDword(FVirtualKey, name, data));
    if (!stored)
        throw ERegistryException::SetFailed(name);
}

AnsiString TRegistry::ReadString(const AnsiString &name)
{
    const SystemKey key = HasValue(FVirtualKey, name) ? FVirtualKey : FCurrentKey;
    DWORD type = REG_NONE, size = 0;
    if (!key || ::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        throw ERegistryException::GetFailed(name);
    if (type != REG_SZ)
        throw ERegistryException::WrongType(name);
    AnsiString text(size, '\0');
    if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(text.data()), &size)
        != ERROR_SUCCESS)
        throw ERegistryException::GetFailed(name);
    text.resize(std::min<std::size_t>(size, text.size()));
    while (!text.empty() && text.back() == '\0') // the terminator, which a writer need not have stored
        text.pop_back();
    return text;
}

void TRegistry::WriteString(const AnsiString &name, const AnsiString &value)
{
    if (value.find_first_of("\r\n") != AnsiString::npos)
        throw ERegistryException::SetFailed(name); // as the text store refuses it
    const bool stored = FWriteDenied
        ? SetText(FVirtualKey, name, value)
        : SetText(FCurrentKey, name, value) && (!HasValue(FVirtualKey, name) || SetText(FVirtualKey, name, value));
    if (!stored)
        throw ERegistryException::SetFailed(name);
}
