// Three small writers of the patch, for the test that the power-cut checker
// can fail: each makes NAME.BAK from the save and puts FF FF FF FD at its
// start. "sound" does it as the write command must; "unflushed-rename"
// replaces the save by a copy renamed over it that was never flushed;
// "unflushed-backup" never flushes the backup before it writes the save in
// place; "mapped" writes the patch through a shared mapping of the save,
// which no trace shows the bytes of. It stops itself first, as the drivers
// do, for the tracer.
//
//   toy_writer sound|unflushed-rename|unflushed-backup|mapped PATH

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadAll(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

bool WriteAll(int fd, const std::string &bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0)
            return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// A copy of `bytes` under a temporary name, flushed or not, renamed to `to`.
bool RenameCopy(int dir, const std::string &bytes, const std::string &to, bool flush)
{
    ::unlinkat(dir, ".toy.tmp", 0); // a leftover of a run cut short
    const int fd = ::openat(dir, ".toy.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || !WriteAll(fd, bytes) || (flush && ::fsync(fd) != 0))
        return false;
    ::close(fd);
    return ::renameat(dir, ".toy.tmp", dir, to.c_str()) == 0 && ::fsync(dir) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const std::string_view mode = argv[1];
    const std::string path = argv[2];
    const std::string folder = path.substr(0, path.rfind('/') + 1), name = path.substr(path.rfind('/') + 1);
    const std::string backUp = name.substr(0, name.rfind('.')) + ".BAK";
    ::kill(::getpid(), SIGSTOP);

    const int save = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (save < 0 || dir < 0)
        return 1;
    const std::string original = ReadAll(save);
    if (!RenameCopy(dir, original, backUp, mode != "unflushed-backup"))
        return 1;
    const std::string patch("\xff\xff\xff\xfd", 4);
    if (mode == "unflushed-rename") {
        std::string patched = original;
        patched.replace(0, 4, patch);
        return RenameCopy(dir, patched, name, false) ? 0 : 1;
    }
    if (mode == "mapped") {
        void *mapped = ::mmap(nullptr, original.size(), PROT_READ | PROT_WRITE, MAP_SHARED, save, 0);
        if (mapped == MAP_FAILED)
            return 1;
        std::memcpy(mapped, patch.data(), 4);
        return ::msync(mapped, original.size(), MS_SYNC) == 0 ? 0 : 1;
    }
    if (::pwrite(save, patch.data(), 4, 0) != 4 || ::fdatasync(save) != 0)
        return 1;
    return 0;
}
