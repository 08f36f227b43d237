/*
 * Runs a driver once under strace to list its file-system calls, then runs it again in a fresh
 * folder for each pair of call and fault kind, with strace failing that call or killing the driver
 * at it. TSweep::Run does the listing and starts the workers; each Try builds a folder, takes
 * snapshots around RunDriver and has the subject judge them. Learn is called once, before the
 * first Judge and before the workers start, because they all share the subject. They also share
 * the violations, behind a mutex, and gSpawning.
 */
#include "sweep.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <shared_mutex>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "fixtures.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

// llistxattr packs the names one after another, each ended by a null byte, hence the step of
// strlen + 1. When it fails it returns -1, the loop does not run and the map is empty. The l calls
// describe a symbolic link itself, not its target.
std::map<std::string, std::string> XattrsOf(const std::string &path)
{
    std::map<std::string, std::string> xattrs;
    char names[4096];
    const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t n = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
        // An attribute that is listed but cannot be read keeps its entry, so that its coming or
        // going still shows between two snapshots.
        xattrs[names + at] = n >= 0 ? std::string(value, static_cast<std::size_t>(n)) : "(unreadable)";
    }
    return xattrs;
}

// Held shared while a worker has a file open, exclusively while a driver is
// spawned: a child holds its parent's descriptors until it closes them before
// its exec, and a save of another worker's held there would keep that
// worker's driver from its lease, so that its run goes otherwise.
std::shared_mutex gSpawning;

} // namespace

std::string ReadText(const std::string &path)
{
    // Declared before the stream, so destroyed after it: the lock is held until the file is
    // closed. A file that cannot be opened reads as empty text.
    const std::shared_lock open(gSpawning);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys are relative to `root`, so snapshots of different run folders can be compared key by
// key. The root itself is added by hand, since the iterator gives only what lies below it.
TSnapshot Snapshot(const std::string &root)
{
    TSnapshot snapshot;
    const auto add = [&](const std::string &path, const std::string &key) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return;
        TEntry entry{st.st_mode, st.st_uid, st.st_gid, st.st_nlink, st.st_ino, {}, XattrsOf(path)};
        if (S_ISREG(st.st_mode))
            entry.Data = ReadText(path);
        else if (S_ISLNK(st.st_mode))
            entry.Data = fs::read_symlink(path).string();
        if (S_ISDIR(st.st_mode))
            entry.Links = 0; // a directory's count follows its subdirectories
        snapshot[key] = std::move(entry);
    };
    add(root, ".");
    for (const auto &entry : fs::recursive_directory_iterator(root))
        add(entry.path().string(), entry.path().lexically_relative(root).string());
    return snapshot;
}

bool IsTemporary(const std::string &key)
{
    // The whole key must match: "a/.pelnax-0123456789abcdef.tmp" does, but not with fifteen
    // digits, capital ones or anything after ".tmp".
    static const std::regex ours(R"((^|.*/)\.pelnax-[0-9a-f]{16}\.tmp)");
    return std::regex_match(key, ours);
}

void WriteFile(const std::string &path, const std::string &data, mode_t mode, uid_t uid, gid_t gid)
{
    {
        // Held only while the file is open: chmod and lchown go by path and leave no descriptor
        // for a spawned child to inherit.
        const std::shared_lock open(gSpawning);
        std::ofstream(path, std::ios::binary) << data;
    }
    if (::chmod(path.c_str(), mode) != 0 || ::lchown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot make " + path);
}

std::vector<std::string> DriverEnvironment(const std::vector<std::string> &more)
{
    std::vector<std::string> env;
    // The sanitizers' options are set anew below, and a name must not stand twice. XDG_CONFIG_HOME
    // reaches the driver only if `more` gives it.
    for (char **var = environ; *var; ++var)
        if (!std::string_view(*var).starts_with("ASAN_OPTIONS=")
            && !std::string_view(*var).starts_with("UBSAN_OPTIONS=")
            && !std::string_view(*var).starts_with("XDG_CONFIG_HOME="))
            env.emplace_back(*var);
    // The leak check would trace the driver itself, which strace already does;
    // a symbolizer started under strace would have its calls failed too. A
    // sanitizer's report ends the driver with a status of its own.
    const char *asan = std::getenv("ASAN_OPTIONS"), *ubsan = std::getenv("UBSAN_OPTIONS");
    // Our options follow the caller's because a sanitizer takes the last value given for a flag.
    // Status 86 is neither 0 nor 1, so Succeeded and Failed are both false and Try reports the
    // run.
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0:symbolize=0:exitcode=86");
    env.push_back(std::string("UBSAN_OPTIONS=") + (ubsan ? ubsan : "") + ":symbolize=0:exitcode=86");
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

namespace {

// Gives the child's pid, or -1 when it could not be started. A negative descriptor leaves the
// child our own stdout or stderr.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int outputTo, int errorsTo)
{
    std::vector<char *> args, vars;
    for (const auto &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    for (const auto &var : env)
        vars.push_back(const_cast<char *>(var.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes are close-on-exec, but the copy that dup2 makes is not, so the child keeps it.
    // Both copies must be made before addclosefrom_np closes the descriptors they come from.
    if (outputTo >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputTo, STDOUT_FILENO);
    if (errorsTo >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorsTo, STDERR_FILENO);
    // Nothing another worker has open at this instant goes along: a save of
    // theirs held open here would keep their driver from its lease.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    // Returns once the child has run its exec.
    const std::unique_lock spawning(gSpawning);
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Runs the driver to its end; with `strace` (its options, before -p) traced
// from the moment it stops before the procedure.
TRun RunDriver(const std::vector<std::string> &argv, const std::vector<std::string> &env,
               const std::vector<std::string> &strace)
{
    TRun run;
    // Our copy of the write end is closed as soon as the driver has its own; otherwise ReadAll
    // would wait for an end of file that never comes.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t driver = Spawn(argv, env, output[1], -1);
    ::close(output[1]);
    // WUNTRACED makes waitpid return when the driver stops itself, not only when it ends.
    if (driver < 0 || ::waitpid(driver, &run.Status, WUNTRACED) != driver || !WIFSTOPPED(run.Status)) {
        ::close(output[0]);
        if (driver > 0 && !WIFSTOPPED(run.Status))
            return run; // it ended before the procedure: the status tells
        throw std::runtime_error("cannot start " + argv[0]);
    }
    pid_t tracer = -1;
    int errors[2] = {-1, -1};
    if (!strace.empty()) {
        std::vector<std::string> command = strace;
        command.insert(command.begin(), "strace");
        command.insert(command.end(), {"-p", std::to_string(driver)});
        if (::pipe2(errors, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        tracer = Spawn(command, DriverEnvironment({}), -1, errors[1]);
        ::close(errors[1]);
        // It says so once it holds the driver; then no call can slip past it.
        std::string said;
        char buffer[512];
        while (said.find(" attached") == std::string::npos) {
            const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
            // strace ended, or could not be read, before it held the driver. The driver is still
            // stopped and would stay so, hence the SIGKILL, which ends a stopped process too.
            if (n <= 0) {
                ::close(errors[0]);
                ::kill(driver, SIGKILL);
                ::waitpid(driver, nullptr, 0);
                throw std::runtime_error("strace did not attach: " + said);
            }
            said.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::kill(driver, SIGCONT);
    if (tracer > 0) {
        // Reading to the end keeps strace from blocking on a full pipe, and waiting for it means
        // its log is complete when the caller reads it.
        ReadAll(errors[0]);
        ::close(errors[0]);
        ::waitpid(tracer, nullptr, 0);
    }
    ::waitpid(driver, &run.Status, 0);
    run.Output = ReadAll(output[0]);
    ::close(output[0]);
    return run;
}

std::string StatusText(const TRun &run)
{
    if (WIFEXITED(run.Status))
        return "exit " + std::to_string(WEXITSTATUS(run.Status))
            + (run.Output.empty() ? "" : " (" + run.Output + ")");
    if (WIFSIGNALED(run.Status))
        return std::string("signal ") + ::strsignal(WTERMSIG(run.Status));
    return "status " + std::to_string(run.Status);
}

// The file-system calls of a run, each as the call's name and which of its
// kind it is, in the order made. Calls on pipes are counted but not listed:
// they are AddressSanitizer's own (it probes memory through a pipe), and the
// procedures use none.
struct TCall {
    std::string Name;
    int Nth;
};

std::vector<TCall> CallsListed(const std::string &log)
{
    // With -f each line of the log starts with a pid. Lines for signals, exits and resumed calls
    // have no name and bracket after it, so an interrupted call counts once, where it began.
    static const std::regex line(R"(^\d+\s+([a-z0-9_]+)\()");
    static const std::vector<std::string> memory = {"mmap", "munmap", "mprotect", "mremap", "madvise"};
    std::vector<TCall> calls;
    std::map<std::string, int> counted;
    std::istringstream in(ReadText(log));
    std::smatch match;
    for (std::string text; std::getline(in, text);)
        if (std::regex_search(text, match, line)
            && std::find(memory.begin(), memory.end(), match[1].str()) == memory.end()) {
            // Counted before the pipes are left out, because strace's when= counts them too: if
            // the first write goes to a pipe and the second to a file, the file's is listed as 2.
            const int nth = ++counted[match[1].str()];
            if (match[1] != "pipe2" && text.find("<pipe:[") == std::string::npos)
                calls.push_back({match[1].str(), nth});
        }
    return calls;
}

// "KILL" stands for the signal; any other kind is passed to strace as an errno name. Unset or
// empty, the variable gives the three defaults.
std::vector<std::string> Kinds()
{
    const char *chosen = std::getenv("PELNAX_SWEEP_KINDS");
    std::vector<std::string> kinds;
    std::istringstream in(chosen && *chosen ? chosen : "KILL,EIO,ENOSPC");
    for (std::string kind; std::getline(in, kind, ',');)
        kinds.push_back(kind);
    return kinds;
}

int Jobs()
{
    const char *chosen = std::getenv("PELNAX_SWEEP_JOBS");
    if (chosen && std::atoi(chosen) > 0)
        return std::atoi(chosen);
    // Counts the processors this process may run on, which can be fewer than the machine has.
    cpu_set_t cpus;
    return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? std::max(2, CPU_COUNT(&cpus)) : 2;
}

class TSweep {
public:
    explicit TSweep(const std::string &name, TSubject &subject) : FName(name), FSubject(subject)
    {
        // Unprivileged drivers must reach their folders.
        EXPECT_EQ(::chmod(FRoot.Root().c_str(), 0711), 0);
    }

    void Run()
    {
        const std::string listing = Folder("listed");
        FSubject.Make(listing);
        const TSnapshot before = Snapshot(listing);
        const std::string log = FRoot.Path("listed.strace");
        // -y prints what each descriptor refers to, by which CallsListed recognises the pipes.
        const TRun run = RunDriver(FSubject.Command(listing), FSubject.Environment(listing),
                                   {"-f", "-y", "-o", log, "-e", "trace=%file,%desc"});
        const TSnapshot after = Snapshot(listing);
        FSubject.Learn(before, after);
        std::vector<std::string> problems;
        FSubject.Judge(before, after, run, true, problems);
        for (const auto &problem : problems)
            Report("the complete run: " + problem);
        const std::vector<TCall> calls = CallsListed(log);
        // An empty list would let the sweep pass with nothing tried. ASSERT_GT returns from Run,
        // so no worker is started.
        ASSERT_GT(calls.size(), 5u) << "strace listed no calls:\n" << ReadText(log);

        struct TPoint {
            TCall Call;
            std::string Kind;
        };
        std::vector<TPoint> points;
        for (const auto &kind : Kinds())
            for (const auto &call : calls)
                points.push_back({call, kind});
        // Each worker takes the next index in one atomic step, so no point is tried twice.
        std::atomic<std::size_t> next = 0;
        std::vector<std::thread> workers;
        for (int job = 0; job < Jobs(); ++job)
            workers.emplace_back([&] {
                for (std::size_t at; (at = next++) < points.size();)
                    Try(points[at].Call, points[at].Kind, at);
            });
        // Only after the joins may FViolations be read without the mutex.
        for (auto &worker : workers)
            worker.join();

        std::cout << FName << ": " << calls.size() << " calls, " << points.size() << " faulted runs, "
                  << FViolations.size() << " violations" << std::endl;
        std::sort(FViolations.begin(), FViolations.end());
        for (const auto &violation : FViolations)
            ADD_FAILURE() << violation;
    }

private:
    std::string Folder(const std::string &name)
    {
        const std::string folder = FRoot.Path(name);
        fs::create_directory(folder);
        return folder;
    }

    void Try(const TCall &call, const std::string &kind, std::size_t at)
    {
        const std::string point = call.Name + "#" + std::to_string(call.Nth) + " " + kind;
        // An exception leaving a thread's function would end the whole test process, so it becomes
        // a violation of this point instead.
        try {
            const std::string folder = Folder("run" + std::to_string(at));
            FSubject.Make(folder);
            const TSnapshot before = Snapshot(folder);
            // For the second write this gives "inject=write:error=EIO:when=2", or
            // "inject=write:signal=KILL:when=2" for a kill.
            const std::string inject = "inject=" + call.Name + ":"
                + (kind == "KILL" ? "signal=KILL" : "error=" + kind) + ":when=" + std::to_string(call.Nth);
            const std::string log = FRoot.Path("run" + std::to_string(at) + ".strace");
            TRun faulted = RunDriver(FSubject.Command(folder), FSubject.Environment(folder),
                                     {"-f", "-o", log, "-e", "trace=" + call.Name, "-e", inject});
            if (kind != "KILL")
                faulted.FailedCall = call.Name;
            const TSnapshot afterFault = Snapshot(folder);
            std::vector<std::string> problems;
            // The runs before the call are the listed one's, so it is always reached.
            if (kind == "KILL" ? !faulted.Killed() : ReadText(log).find("(INJECTED)") == std::string::npos)
                problems.push_back("the call was never reached: the run went otherwise than the one listed");
            if (!faulted.Killed() && !faulted.Succeeded() && !faulted.Failed())
                problems.push_back("the driver ended with " + StatusText(faulted));
            FSubject.Judge(before, afterFault, faulted, false, problems);
            for (const auto &problem : problems)
                Report(point + ": " + problem + " [" + StatusText(faulted) + "]");

            // Runs untraced on whatever the faulted run left, but is judged against the folder as
            // it was before the fault: leftovers must not change what a complete run achieves.
            const TRun next = RunDriver(FSubject.Command(folder), FSubject.Environment(folder), {});
            problems.clear();
            FSubject.Judge(before, Snapshot(folder), next, true, problems);
            for (const auto &problem : problems)
                Report(point + ", then a complete run: " + problem + " [" + StatusText(next) + "]");
            // Not reached after an exception; that folder then stays until FRoot is destroyed.
            fs::remove_all(folder);
            fs::remove(log);
        } catch (const std::exception &e) {
            Report(point + ": " + e.what());
        }
    }

    void Report(const std::string &violation)
    {
        const std::lock_guard lock(FMutex);
        FViolations.push_back(FName + " | " + violation);
    }

    const std::string FName;
    TSubject &FSubject;
    TTempDir FRoot;
    std::mutex FMutex;
    std::vector<std::string> FViolations;
};

} // namespace

void RunSweep(const std::string &name, TSubject &subject)
{
    TSweep(name, subject).Run();
}
