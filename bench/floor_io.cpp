#include "floor_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace floor_io {
namespace {

[[noreturn]] void Fail(const char *what, const std::string &path)
{
    throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

std::string DirOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
}

std::string TempBeside(const std::string &path)
{
    return DirOf(path) + "/.floor.tmp";
}

void Commit(int fd, const std::string &temp, const std::string &path)
{
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        Fail("flush", temp);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        Fail("rename", temp);
    const int dir = ::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        Fail("flush", DirOf(path));
    ::close(dir);
}

} // namespace

void Backup(const std::string &source, const std::string &dest)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0)
        Fail("open", source);
    const std::string temp = TempBeside(dest);
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0)
        Fail("create", temp);
    for (off_t left = st.st_size; left > 0;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
        if (n <= 0)
            Fail("copy", source);
        left -= n;
    }
    ::close(in);
    Commit(out, temp, dest);
}

void Load(const std::string &path, TContent &into)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        Fail("open", path);
    const auto size = static_cast<std::size_t>(st.st_size);
    if (!into.Bytes || into.Size != size)
        into = {std::make_unique_for_overwrite<std::uint8_t[]>(size), size};
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::read(fd, into.Bytes.get() + done, size - done);
        if (n <= 0)
            Fail("read", path);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void Save(const std::string &path, const TContent &content, const std::string &modeOf)
{
    struct stat st {};
    if (::stat((modeOf.empty() ? path : modeOf).c_str(), &st) != 0)
        Fail("stat", path);
    const std::string temp = TempBeside(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0)
        Fail("create", temp);
    for (std::size_t done = 0; done < content.Size;) {
        const ssize_t n = ::write(fd, content.Bytes.get() + done, content.Size - done);
        if (n <= 0)
            Fail("write", temp);
        done += static_cast<std::size_t>(n);
    }
    Commit(fd, temp, path);
}

namespace {

constexpr std::uint8_t kPatch[] = {0xFF, 0xFF, 0xFF, 0xFD};

void Patch(TContent &loaded)
{
    if (loaded.Size < sizeof kPatch)
        throw std::runtime_error("the floor patches files of 4 bytes and more");
    std::memcpy(loaded.Bytes.get(), kPatch, sizeof kPatch);
}

} // namespace

void PatchInPlace(const std::string &path, const std::string &backup, TContent &loaded)
{
    Load(path, loaded);
    Save(backup, loaded, path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("open", path);
    if (::pwrite(fd, kPatch, sizeof kPatch, 0) != static_cast<ssize_t>(sizeof kPatch) || ::fdatasync(fd) != 0)
        Fail("patch", path);
    ::close(fd);
    Patch(loaded);
}

void ReplaceWhole(const std::string &path, const std::string &backup, TContent &loaded)
{
    Load(path, loaded);
    Backup(path, backup);
    Patch(loaded);
    Save(path, loaded);
}

} // namespace floor_io
