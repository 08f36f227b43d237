#include "platform/core/files/widepath_win32.h"

#include <cwchar>

// The path itself while it is short enough, or when the system cannot make
// it full (then the call fails with its own error); else the extended-length
// form of the full path. The system takes that form as it stands, "/" being no
// separator there, so only a path it has made full (every "/" a "\") goes into it.
std::wstring WithinReach(const std::wstring &path)
{
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed <= MAX_PATH)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
        return full;
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring WidePath(const AnsiString &path)
{
    const int size = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring wide(size - 1, L'\0');
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), size);
    return WithinReach(wide);
}

AnsiString AnsiPath(const std::wstring &path)
{
    const UINT cp = ::GetACP();
    const DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL *lossyOut = cp == CP_UTF8 ? nullptr : &lossy; // UTF-8 spells everything and takes no such flag
    const int size = ::WideCharToMultiByte(cp, flags, path.c_str(), -1, nullptr, 0, nullptr, lossyOut);
    if (size <= 1 || lossy)
        return {};
    AnsiString ansi(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(cp, flags, path.c_str(), -1, ansi.data(), size, nullptr, nullptr);
    ansi.resize(static_cast<std::size_t>(size - 1));
    return ansi;
}

std::wstring FinalPath(HANDLE file)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

bool Exists(const std::wstring &path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
