#include "fixtures.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdexcept>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TTempDir::TTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pelnax-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

std::vector<std::string> TTempDir::Entries() const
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

TWriteProtect::TWriteProtect(std::string path) : FPath(std::move(path))
{
    ::chmod(FPath.c_str(), 0444);
    if (::geteuid() == 0) {
        // Root ignores permission bits; the immutable attribute binds it too.
        FImmutable = SetImmutable(FPath, true);
        if (!FImmutable)
            ADD_FAILURE() << "cannot make " << FPath << " immutable: the write-protection test could not fail";
    }
}

TWriteProtect::~TWriteProtect()
{
    if (FImmutable)
        SetImmutable(FPath, false);
    ::chmod(FPath.c_str(), 0644);
}

void InProcessesSideBySide(int processes, const std::function<void(int)> &body)
{
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                body(i);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << child << " failed";
    }
}

TScopedEnvironment::~TScopedEnvironment()
{
    for (auto saved = FSaved.rbegin(); saved != FSaved.rend(); ++saved) {
        if (saved->second)
            ::setenv(saved->first.c_str(), saved->second->c_str(), 1);
        else
            ::unsetenv(saved->first.c_str());
    }
}

void TScopedEnvironment::Set(const std::string &name, const std::string &value)
{
    const char *was = std::getenv(name.c_str());
    FSaved.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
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

namespace {
constexpr const char *kRoomyTmpfs = "size=64m,nr_inodes=4096";
}

TSmallFileSystem::TSmallFileSystem()
{
    // The private namespace takes the mount away with the process, however it ends.
    FMounted = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("pelnax-test", Root().c_str(), "tmpfs", 0, kRoomyTmpfs) == 0;
    // Root is how CI runs: there the full-disk cases must really run, not be skipped.
    if (::geteuid() == 0 && !FMounted)
        ADD_FAILURE() << "running as root, yet no tmpfs of its own: " << std::strerror(errno);
}

TSmallFileSystem::~TSmallFileSystem()
{
    if (FMounted)
        ::umount2(Root().c_str(), MNT_DETACH);
}

void TSmallFileSystem::WithRoomFor(std::size_t bytes, bool newFiles, const std::function<void()> &body)
{
    if (!FMounted) {
        ASSERT_TRUE(newFiles) << "running out of files needs a tmpfs mount, which needs root";
        WithFileSizeLimit(bytes, body);
        return;
    }
    struct statfs fs {};
    ASSERT_EQ(::statfs(Root().c_str(), &fs), 0);
    const auto usedBytes = static_cast<unsigned long long>(fs.f_blocks - fs.f_bfree) * fs.f_bsize;
    const auto usedFiles = static_cast<unsigned long long>(fs.f_files - fs.f_ffree);
    const std::string shrunk = "size=" + std::to_string(usedBytes + bytes)
        + ",nr_inodes=" + std::to_string(usedFiles + (newFiles ? 16 : 0));
    ASSERT_EQ(::mount(nullptr, Root().c_str(), nullptr, MS_REMOUNT, shrunk.c_str()), 0) << std::strerror(errno);
    body();
    ASSERT_EQ(::mount(nullptr, Root().c_str(), nullptr, MS_REMOUNT, kRoomyTmpfs), 0) << std::strerror(errno);
}
