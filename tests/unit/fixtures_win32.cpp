#include "fixtures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <windows.h>

TempDir::TempDir()
{
    char base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathA(sizeof base, base);
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("no temporary folder");
    static unsigned made = 0;
    for (;;) {
        const std::string path = std::string(base) + "pelnax-test-" + std::to_string(::GetCurrentProcessId()) + "-"
            + std::to_string(made++);
        if (::CreateDirectoryA(path.c_str(), nullptr)) {
            FPath = path;
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot make " + path);
    }
}

// The names as the ANSI functions give them, in the process's code page.
std::vector<std::string> TempDir::Entries() const
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found {};
    HANDLE search = ::FindFirstFileA((FPath + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Windows refuses to write a read-only file to everyone, administrators too.
WriteProtect::WriteProtect(std::string path) : FPath(std::move(path))
{
    if (!::SetFileAttributesA(FPath.c_str(), FILE_ATTRIBUTE_READONLY))
        ADD_FAILURE() << "cannot make " << FPath << " read-only: the write-protection test could not fail";
}

WriteProtect::~WriteProtect()
{
    ::SetFileAttributesA(FPath.c_str(), FILE_ATTRIBUTE_NORMAL);
}

HeldOpen::HeldOpen(const std::string &path, bool sharingWrites)
    : FHandle(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | (sharingWrites ? FILE_SHARE_WRITE : 0),
                            nullptr, OPEN_EXISTING, 0, nullptr))
{
    if (FHandle == INVALID_HANDLE_VALUE)
        ADD_FAILURE() << "cannot hold " << path << " open";
}

HeldOpen::~HeldOpen()
{
    ::CloseHandle(FHandle);
}
