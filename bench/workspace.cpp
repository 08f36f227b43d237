#include "workspace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

[[noreturn]] void Fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string ExecutableDir()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

class TWorkDir {
public:
    TWorkDir()
    {
        std::string pattern = ExecutableDir() + "/run-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            Fail("mkdtemp " + pattern);
        Path = pattern;
    }
    ~TWorkDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    std::string Path;
};

std::vector<char *> CStrings(const std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (const auto &s : strings)
        result.push_back(const_cast<char *>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

} // namespace

const std::string &WorkDir()
{
    static const TWorkDir dir;
    return dir.Path;
}

std::string MakeSaveFile(const std::string &name, std::size_t size)
{
    const std::string path = WorkDir() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("create " + path);
    std::vector<unsigned char> chunk(1 << 20);
    unsigned x = 12345;
    for (auto &b : chunk) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(chunk.size(), size - done);
        if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n))
            Fail("write " + path);
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        Fail("flush " + path);
    return path;
}

void Unpatch(const std::string &path)
{
    static constexpr unsigned char kUnpatched[4] = {};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::pwrite(fd, kUnpatched, sizeof kUnpatched, 0) == sizeof kUnpatched;
    if (fd >= 0)
        ::close(fd);
    if (!written)
        Fail("unpatch " + path);
}

void FlushFileSystem(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0)
        Fail("syncfs " + path);
    ::close(fd);
}

double DropPages(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        Fail("open " + path);
    // Only clean pages can be dropped; the file was flushed by whoever wrote it.
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    double resident = 0;
    if (st.st_size > 0) {
        void *map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED)
            Fail("mmap " + path);
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> pages(static_cast<std::size_t>((st.st_size + page - 1) / page));
        if (::mincore(map, static_cast<std::size_t>(st.st_size), pages.data()) != 0)
            Fail("mincore " + path);
        std::size_t count = 0;
        for (unsigned char p : pages)
            count += p & 1;
        resident = static_cast<double>(count) / static_cast<double>(pages.size());
        ::munmap(map, static_cast<std::size_t>(st.st_size));
    }
    ::close(fd);
    return resident;
}

namespace {

// Starts `argv` with its standard output on `output`, or thrown away when it
// is -1; what it says on its standard error would only break up the table.
pid_t SpawnWithOutput(const std::vector<std::string> &argv, const std::vector<std::string> &env, int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output < 0)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    auto args = CStrings(argv);
    auto vars = CStrings(env);
    const int err = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        errno = err;
        Fail("start " + argv[0]);
    }
    return pid;
}

} // namespace

pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    return SpawnWithOutput(argv, env, -1);
}

void Kill(pid_t pid)
{
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string RunForOutput(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        Fail("pipe");
    pid_t pid = -1;
    try {
        pid = SpawnWithOutput(argv, env, out[1]);
    } catch (...) {
        ::close(out[0]);
        ::close(out[1]);
        throw;
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed: " + output);
    return output;
}

std::vector<std::string> Environment(const std::vector<std::string> &overrides,
                                     const std::vector<std::string> &removed)
{
    auto nameOf = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = nameOf(entry);
        bool dropped = std::find(removed.begin(), removed.end(), name) != removed.end();
        for (const auto &o : overrides)
            dropped = dropped || nameOf(o) == name;
        if (!dropped)
            env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

std::vector<int> AllowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        Fail("sched_getaffinity");
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &set))
            cores.push_back(core);
    return cores;
}

namespace {

bool RunOn(const std::vector<int> &cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores)
        CPU_SET(core, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

} // namespace

TOnCore::TOnCore(int core) : FEarlier(AllowedCores())
{
    if (core >= 0 && !RunOn({core}))
        Fail("sched_setaffinity " + std::to_string(core));
}

TOnCore::~TOnCore()
{
    RunOn(FEarlier);
}
