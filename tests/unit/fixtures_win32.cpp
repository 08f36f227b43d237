#include "fixtures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <windows.h>

TTempDir::TTempDir()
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

std::vector<std::string> TTempDir::Entries() const
{
    return EntriesOf(FPath);
}

// Listed by the wide-character calls in the extended-length form, so that a
// folder of any depth can be listed; the names in the process's code page.
std::vector<std::string> EntriesOf(const std::string &folder)
{
    std::wstring wide(folder.size(), L'\0');
    wide.resize(::MultiByteToWideChar(CP_ACP, 0, folder.data(), static_cast<int>(folder.size()), wide.data(),
                                      static_cast<int>(wide.size())));
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((L"\\\\?\\" + wide + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        char name[4 * MAX_PATH];
        const int length = ::WideCharToMultiByte(CP_ACP, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr);
        const std::string entry(name, length > 0 ? length - 1 : 0);
        if (entry != "." && entry != "..")
            names.push_back(entry);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Windows refuses to write a read-only file to everyone, administrators too.
TWriteProtect::TWriteProtect(std::string path) : FPath(std::move(path))
{
    if (!::SetFileAttributesA(FPath.c_str(), FILE_ATTRIBUTE_READONLY))
        ADD_FAILURE() << "cannot make " << FPath << " read-only: the write-protection test could not fail";
}

TWriteProtect::~TWriteProtect()
{
    ::SetFileAttributesA(FPath.c_str(), FILE_ATTRIBUTE_NORMAL);
}

THeldOpen::THeldOpen(const std::string &path, bool sharingWrites)
    : FHandle(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | (sharingWrites ? FILE_SHARE_WRITE : 0),
                            nullptr, OPEN_EXISTING, 0, nullptr))
{
    if (FHandle == INVALID_HANDLE_VALUE)
        ADD_FAILURE() << "cannot hold " << path << " open";
}

THeldOpen::~THeldOpen()
{
    ::CloseHandle(FHandle);
}

namespace {

std::string BesideThisProgram(const char *name)
{
    char self[MAX_PATH];
    const std::string path(self, ::GetModuleFileNameA(nullptr, self, MAX_PATH));
    return path.substr(0, path.find_last_of('\\') + 1) + name;
}

} // namespace

TGameHoldingSave::TGameHoldingSave(const std::string &path, unsigned long share)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!::CreatePipe(&childInput, &FInput, &inherited, 0) || !::CreatePipe(&FOutput, &childOutput, &inherited, 0)) {
        ADD_FAILURE() << "no pipes for the game";
        return;
    }
    ::SetHandleInformation(FInput, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(FOutput, HANDLE_FLAG_INHERIT, 0);
    const std::string holder = BesideThisProgram("save_holder.exe");
    std::string command = "\"" + holder + "\" \"" + path + "\" " + std::to_string(share);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childOutput;
    PROCESS_INFORMATION process{};
    const bool started = ::CreateProcessA(holder.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                          &startup, &process);
    ::CloseHandle(childInput);
    ::CloseHandle(childOutput);
    if (!started) {
        ADD_FAILURE() << "cannot start " << holder;
        return;
    }
    ::CloseHandle(process.hThread);
    FProcess = process.hProcess;
    // Its first line, or the end of its output when it could not open the save.
    std::string said;
    char c = 0;
    DWORD n = 0;
    while (said.size() < 16 && ::ReadFile(FOutput, &c, 1, &n, nullptr) && n == 1 && c != '\n')
        said += c;
    FHolds = said.starts_with("held");
}

bool TGameHoldingSave::SaveAgain(const std::string &line)
{
    const std::string sent = line + "\n";
    DWORD n = 0;
    const bool written = ::WriteFile(FInput, sent.data(), static_cast<DWORD>(sent.size()), &n, nullptr);
    ::CloseHandle(FInput);
    FInput = nullptr;
    DWORD code = 1;
    const bool ended = ::WaitForSingleObject(FProcess, 60000) == WAIT_OBJECT_0
        && ::GetExitCodeProcess(FProcess, &code);
    return written && ended && code == 0;
}

TGameHoldingSave::~TGameHoldingSave()
{
    if (FInput)
        ::CloseHandle(FInput); // its read fails and it ends without saving
    if (FProcess) {
        if (::WaitForSingleObject(FProcess, 60000) != WAIT_OBJECT_0)
            ::TerminateProcess(FProcess, 1);
        ::CloseHandle(FProcess);
    }
    if (FOutput)
        ::CloseHandle(FOutput);
}

std::wstring Wide(const std::string &path)
{
    std::wstring wide(path.size(), L'\0');
    wide.resize(::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                                      static_cast<int>(wide.size())));
    return wide;
}

namespace {

std::wstring Extended(const std::string &path)
{
    std::wstring wide = Wide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return L"\\\\?\\" + wide;
}

void RemoveWideTree(const std::wstring &folder)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName, entry = folder + L"\\" + name;
            if (name == L"." || name == L"..")
                continue;
            ::SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveWideTree(entry);
            else
                ::DeleteFileW(entry.c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

} // namespace

void MakeFolders(const std::string &path)
{
    const auto cut = path.find_last_of('\\');
    if (ExistsLongPath(path) || cut == std::string::npos || cut < 3)
        return;
    MakeFolders(path.substr(0, cut));
    if (!::CreateDirectoryW(Extended(path).c_str(), nullptr))
        throw std::runtime_error("cannot make " + path);
}

void WriteLongPath(const std::string &path, const TBytes &content)
{
    HANDLE file = ::CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool done = file != INVALID_HANDLE_VALUE
        && ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)
        && written == content.size();
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    if (!done)
        throw std::runtime_error("cannot write fixture " + path);
}

TBytes ReadLongPath(const std::string &path)
{
    HANDLE file = ::CreateFileW(Extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot read " + path);
    TBytes content(::GetFileSize(file, nullptr));
    DWORD read = 0;
    const bool done = ::ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr)
        && read == content.size();
    ::CloseHandle(file);
    if (!done)
        throw std::runtime_error("cannot read " + path);
    return content;
}

void RemoveTree(const std::string &path)
{
    RemoveWideTree(Extended(path));
}

bool ExistsLongPath(const std::string &path)
{
    return ::GetFileAttributesW(Extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string HostPath(const std::string &path)
{
    using TUnixName = char *(CDECL *)(const wchar_t *);
    const auto unixName = reinterpret_cast<TUnixName>(
        reinterpret_cast<void *>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    char *name = unixName ? unixName(Extended(path).c_str()) : nullptr;
    const std::string host = name ? name : "";
    ::HeapFree(::GetProcessHeap(), 0, name);
    return host;
}

bool RunOnHost(const std::string &command)
{
    const TTempDir dir;
    const std::string done = dir.Path("done"), hostDone = HostPath(done);
    if (hostDone.empty())
        return false;
    std::string line = "/bin/sh -c \"(" + command + ") >/dev/null 2>&1; echo $? > '" + hostDone + ".new' && mv '"
        + hostDone + ".new' '" + hostDone + "'\"";
    std::wstring wide = Wide(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    for (int waited = 0; waited < 600 && !ExistsLongPath(done); ++waited)
        ::Sleep(100);
    return ExistsLongPath(done) && ReadLongPath(done) == TBytes{'0', '\n'};
}

TUnwritable::TUnwritable(std::vector<std::string> paths)
{
    if (paths.empty())
        return;
    for (const std::string &path : paths)
        FHostPaths.push_back(HostPath(path));
    if (FHostPaths.front().empty())
        FFailure = "not under Wine: no host to make a folder unwritable on";
    else if (!RunOnHost("test $(id -u) = 0"))
        FFailure = "only root can make a folder immutable";
    else if (!RunOnHost(Command("+i")))
        FFailure = "the host's file system cannot make " + paths.front() + " immutable";
}

TUnwritable::~TUnwritable()
{
    if (FFailure.empty() && !FHostPaths.empty() && !RunOnHost(Command("-i")))
        ADD_FAILURE() << "cannot make " << FHostPaths.front() << " writable again";
}

std::string TUnwritable::Command(const char *change) const
{
    std::string command = std::string("chattr ") + change;
    for (const std::string &path : FHostPaths)
        command += " '" + path + "'";
    return command;
}
