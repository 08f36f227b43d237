#include "platform/core/registry_win32.h"

namespace {

SystemKey SystemRoot(TRootKey root)
{
    return root == kRootLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

ERegistryException GetFailed(const AnsiString &name)
{
    return ERegistryException(FormatS("'%s' の取得に失敗しました", name));
}

} // namespace

bool TRegistry::OpenKey(const AnsiString &key, bool canCreate)
{
    CloseKey();
    // Every key is named from the root; a leading backslash says so again.
    const char *path = key.c_str() + (key.starts_with('\\') ? 1 : 0);
    SystemKey opened = nullptr;
    const LONG result = canCreate
        ? ::RegCreateKeyExA(SystemRoot(RootKey), path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &opened, nullptr)
        : ::RegOpenKeyExA(SystemRoot(RootKey), path, 0, KEY_ALL_ACCESS, &opened);
    if (result != ERROR_SUCCESS)
        return false;
    FCurrentKey = opened;
    return true;
}

void TRegistry::CloseKey()
{
    // Closed, not flushed: the registry writes its keys out in its own time.
    if (FCurrentKey)
        ::RegCloseKey(FCurrentKey);
    FCurrentKey = nullptr;
}

std::int32_t TRegistry::ReadInteger(const AnsiString &name)
{
    DWORD type = REG_NONE, size = 0;
    if (!FCurrentKey || ::RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        throw GetFailed(name);
    if (type != REG_DWORD)
        throw ERegistryException(FormatS("'%s' のﾃﾞｰﾀ型が不正です", name));
    DWORD value = 0;
    size = sizeof value;
    if (::RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(&value), &size)
            != ERROR_SUCCESS
        || size != sizeof value)
        throw GetFailed(name);
    return static_cast<std::int32_t>(value);
}

void TRegistry::WriteInteger(const AnsiString &name, std::int32_t value)
{
    const auto data = static_cast<DWORD>(value);
    if (!FCurrentKey
        || ::RegSetValueExA(FCurrentKey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data), sizeof data)
            != ERROR_SUCCESS)
        throw ERegistryException(FormatS("'%s' の設定に失敗しました", name));
}
