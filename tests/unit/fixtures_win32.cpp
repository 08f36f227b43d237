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
    WIN32_FIND_DATAW found {};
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
    SECURITY_ATTRIBUTES inherited {sizeof inherited, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!::CreatePipe(&childInput, &FInput, &inherited, 0) || !::CreatePipe(&FOutput, &childOutput, &inherited, 0)) {
        ADD_FAILURE() << "no pipes for the game";
        return;
    }
    ::SetHandleInformation(FInput, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(FOutput, HANDLE_FLAG_INHERIT, 0);
    const std::string holder = BesideThisProgram("save_holder.exe");
    std::string command = "\"" + holder + "\" \"" + path + "\" " + std::to_string(share);
    STARTUPINFOA startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childOutput;
    PROCESS_INFORMATION process {};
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
    const bool ended = ::WaitForSingleObject(FProcess, 60000) == WAIT_OBJECT_0 && ::GetExitCodeProcess(FProcess, &code);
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
