// A second process for the save tests: the game holding its save. It opens
// PATH for reading and writing with the share mode SHARE (FILE_SHARE_* bits),
// says "held" on its output, and once a line comes on its input writes that
// line over the file through the same handle, as the game's next save, and
// ends. Exit codes: 0 saved, 2 usage, 3 the file would not open, 4 the save
// through the handle failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    HANDLE save = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, std::strtoul(argv[2], nullptr, 10), nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (save == INVALID_HANDLE_VALUE)
        return 3;
    std::puts("held");
    std::fflush(stdout);
    char next[256];
    if (!std::fgets(next, sizeof next, stdin))
        return 4;
    const auto size = static_cast<DWORD>(std::strcspn(next, "\r\n"));
    DWORD written = 0;
    const bool saved = ::SetFilePointer(save, 0, nullptr, FILE_BEGIN) == 0
        && ::WriteFile(save, next, size, &written, nullptr) && written == size && ::SetEndOfFile(save);
    return ::CloseHandle(save) && saved ? 0 : 4;
}
