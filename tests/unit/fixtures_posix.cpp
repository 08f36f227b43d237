#include "fixtures.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pelnax-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

std::vector<std::string> TempDir::Entries() const
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(FPath))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
bool SetImmutable(const std::string &path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
} // namespace

WriteProtect::WriteProtect(std::string path) : FPath(std::move(path))
{
    ::chmod(FPath.c_str(), 0444);
    if (::geteuid() == 0) {
        // Root ignores permission bits; the immutable attribute binds it too.
        FImmutable = SetImmutable(FPath, true);
        if (!FImmutable)
            ADD_FAILURE() << "cannot make " << FPath << " immutable: the write-protection test could not fail";
    }
}

WriteProtect::~WriteProtect()
{
    if (FImmutable)
        SetImmutable(FPath, false);
    ::chmod(FPath.c_str(), 0644);
}

void WithFileSizeLimit(unsigned long limit, const std::function<void()> &body)
{
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto *previous = std::signal(SIGXFSZ, SIG_IGN); // get EFBIG instead of being killed
    struct rlimit lowered = old;
    lowered.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    body();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
}
