// The write command and the placement store's write, each failed at every one
// of its file-system calls in turn. A driver runs the real procedure and stops
// just before it; strace attaches there, so that calls are counted from the
// procedure's first, and kills the driver at call N of one kind (or fails that
// call with an error), one call per run, each run in a folder of its own. The
// calls are those of one complete run, listed by strace first. After each run,
// and again after one more complete run, the files must be as a player may
// find them; every violation names its set-up, the call and the kind.
//
// PELNAX_SWEEP_KINDS=KILL,EIO,ENOSPC,EACCES,EROFS,EPERM chooses the kinds
// (KILL, EIO and ENOSPC unless set), PELNAX_SWEEP_JOBS the runs side by side.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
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

namespace {

namespace fs = std::filesystem;
constexpr gid_t kGames = 60; // a group nobody is not a member of

// ---- What a run's folder holds

struct TEntry {
    mode_t Mode = 0; // type and permission bits
    uid_t Uid = 0;
    gid_t Gid = 0;
    nlink_t Links = 0;
    ino_t Inode = 0;
    std::string Data; // a file's bytes, a link's target
    std::map<std::string, std::string> Xattrs; // the ACL is system.posix_acl_access
};
using TSnapshot = std::map<std::string, TEntry>; // by path below the folder; "." the folder

std::map<std::string, std::string> XattrsOf(const std::string &path)
{
    std::map<std::string, std::string> xattrs;
    char names[4096];
    const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t n = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
        xattrs[names + at] = n >= 0 ? std::string(value, static_cast<std::size_t>(n)) : "(unreadable)";
    }
    return xattrs;
}

// Held shared while a worker has a file open, exclusively while a driver is
// spawned: a child holds its parent's descriptors until it closes them before
// its exec, and a save of another worker's held there would keep that
// worker's driver from its lease, so that its run goes otherwise.
std::shared_mutex gSpawning;

std::string ReadText(const std::string &path)
{
    const std::shared_lock open(gSpawning);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
    static const std::regex ours(R"((^|.*/)\.pelnax-[0-9a-f]{16}\.tmp)");
    return std::regex_match(key, ours);
}

std::string Octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string Shown(const std::map<std::string, std::string> &xattrs)
{
    std::string text = "{";
    for (const auto &[name, value] : xattrs)
        text += (text.size() > 1 ? " " : "") + name + "(" + std::to_string(value.size()) + ")";
    return text + "}";
}

// Where `now` differs from `was` in what a player or another user sees of a
// file apart from its bytes.
void CompareLooks(const std::string &what, const TEntry &was, const TEntry &now, std::vector<std::string> &problems)
{
    if ((was.Mode & S_IFMT) != (now.Mode & S_IFMT))
        problems.push_back(what + " is no longer of its kind (a link, a file)");
    if ((was.Mode & 07777) != (now.Mode & 07777))
        problems.push_back(what + "'s mode " + Octal(was.Mode) + " became " + Octal(now.Mode));
    if (was.Uid != now.Uid)
        problems.push_back(what + "'s owner " + std::to_string(was.Uid) + " became " + std::to_string(now.Uid));
    if (was.Gid != now.Gid)
        problems.push_back(what + "'s group " + std::to_string(was.Gid) + " became " + std::to_string(now.Gid));
    if (was.Links != now.Links)
        problems.push_back(what + "'s links " + std::to_string(was.Links) + " became " + std::to_string(now.Links));
    if (was.Xattrs != now.Xattrs)
        problems.push_back(what + "'s extended attributes " + Shown(was.Xattrs) + " became " + Shown(now.Xattrs));
}

// A file holding the save's bytes may not open them to anyone the save does
// not: no permission bit it lacks, no other group with more than others get,
// the same access control list or nothing for its group class. An empty file
// holds nothing yet.
void CheckNotWidened(const std::string &what, const TEntry &save, const TEntry &copy, std::vector<std::string> &problems)
{
    if (copy.Data.empty())
        return;
    const mode_t bits = copy.Mode & 0777;
    if (bits & ~(save.Mode & 0777))
        problems.push_back(what + " has mode " + Octal(copy.Mode) + ", wider than the save's " + Octal(save.Mode));
    if (copy.Gid != save.Gid && ((bits >> 3) & ~bits & 07))
        problems.push_back(what + " gives its group " + std::to_string(copy.Gid) + " what others may not");
    const auto acl = [](const TEntry &e) {
        const auto found = e.Xattrs.find("system.posix_acl_access");
        return found == e.Xattrs.end() ? std::string() : found->second;
    };
    // Without the save's list, a copy whose group class gets nothing (with a
    // list of its own, its mask) opens it to none but its owner.
    if (acl(copy) != acl(save) && (bits & 070) != 0)
        problems.push_back(what + " has not the save's access control list, yet gives its group access");
}

// ---- Running a driver

std::vector<std::string> DriverEnvironment(const std::vector<std::string> &more)
{
    std::vector<std::string> env;
    for (char **var = environ; *var; ++var)
        if (!std::string_view(*var).starts_with("ASAN_OPTIONS=") && !std::string_view(*var).starts_with("UBSAN_OPTIONS=")
            && !std::string_view(*var).starts_with("XDG_CONFIG_HOME="))
            env.emplace_back(*var);
    // The leak check would trace the driver itself, which strace already does;
    // a symbolizer started under strace would have its calls failed too. A
    // sanitizer's report ends the driver with a status of its own.
    const char *asan = std::getenv("ASAN_OPTIONS"), *ubsan = std::getenv("UBSAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0:symbolize=0:exitcode=86");
    env.push_back(std::string("UBSAN_OPTIONS=") + (ubsan ? ubsan : "") + ":symbolize=0:exitcode=86");
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

struct TRun {
    int Status = 0; // as waitpid gives it
    std::string Output;
    std::string FailedCall; // the call failed with an error, if any
    bool Succeeded() const { return WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
    bool Failed() const { return WIFEXITED(Status) && WEXITSTATUS(Status) == 1; }
    bool Killed() const { return WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL; }
};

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
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t driver = Spawn(argv, env, output[1], -1);
    ::close(output[1]);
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
        return "exit " + std::to_string(WEXITSTATUS(run.Status)) + (run.Output.empty() ? "" : " (" + run.Output + ")");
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
    static const std::regex line(R"(^\d+\s+([a-z0-9_]+)\()");
    static const std::vector<std::string> memory = {"mmap", "munmap", "mprotect", "mremap", "madvise"};
    std::vector<TCall> calls;
    std::map<std::string, int> counted;
    std::istringstream in(ReadText(log));
    std::smatch match;
    for (std::string text; std::getline(in, text);)
        if (std::regex_search(text, match, line) && std::find(memory.begin(), memory.end(), match[1].str()) == memory.end()) {
            const int nth = ++counted[match[1].str()];
            if (match[1] != "pipe2" && text.find("<pipe:[") == std::string::npos)
                calls.push_back({match[1].str(), nth});
        }
    return calls;
}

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
    cpu_set_t cpus;
    return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? std::max(2, CPU_COUNT(&cpus)) : 2;
}

// ---- The sweep

// What one procedure writes, how to run it and how to judge what it left.
class TSubject {
public:
    virtual ~TSubject() = default;
    // The driver for a run in `folder`.
    virtual std::vector<std::string> Command(const std::string &folder) const = 0;
    virtual std::vector<std::string> Environment(const std::string &folder) const = 0;
    // Builds the set-up in `folder`, an empty directory.
    virtual void Make(const std::string &folder) const = 0;
    // What is wrong with `after`, left by `run` in a folder that held `before`;
    // `complete` when the run was not failed.
    virtual void Judge(const TSnapshot &before, const TSnapshot &after, const TRun &run, bool complete,
                       std::vector<std::string> &problems) const = 0;
    // Learns from a complete run on the set-up what a complete run leaves.
    virtual void Learn(const TSnapshot &, const TSnapshot &) {}
};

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
        const TRun run = RunDriver(FSubject.Command(listing), FSubject.Environment(listing),
                                   {"-f", "-y", "-o", log, "-e", "trace=%file,%desc"});
        const TSnapshot after = Snapshot(listing);
        FSubject.Learn(before, after);
        std::vector<std::string> problems;
        FSubject.Judge(before, after, run, true, problems);
        for (const auto &problem : problems)
            Report("the complete run: " + problem);
        const std::vector<TCall> calls = CallsListed(log);
        ASSERT_GT(calls.size(), 5u) << "strace listed no calls:\n" << ReadText(log);

        struct TPoint {
            TCall Call;
            std::string Kind;
        };
        std::vector<TPoint> points;
        for (const auto &kind : Kinds())
            for (const auto &call : calls)
                points.push_back({call, kind});
        std::atomic<std::size_t> next = 0;
        std::vector<std::thread> workers;
        for (int job = 0; job < Jobs(); ++job)
            workers.emplace_back([&] {
                for (std::size_t at; (at = next++) < points.size();)
                    Try(points[at].Call, points[at].Kind, at);
            });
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
        try {
            const std::string folder = Folder("run" + std::to_string(at));
            FSubject.Make(folder);
            const TSnapshot before = Snapshot(folder);
            const std::string inject = "inject=" + call.Name + ":" + (kind == "KILL" ? "signal=KILL" : "error=" + kind)
                + ":when=" + std::to_string(call.Nth);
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

            const TRun next = RunDriver(FSubject.Command(folder), FSubject.Environment(folder), {});
            problems.clear();
            FSubject.Judge(before, Snapshot(folder), next, true, problems);
            for (const auto &problem : problems)
                Report(point + ", then a complete run: " + problem + " [" + StatusText(next) + "]");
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

void WriteFile(const std::string &path, const std::string &data, mode_t mode, uid_t uid = 0, gid_t gid = 0)
{
    {
        const std::shared_lock open(gSpawning);
        std::ofstream(path, std::ios::binary) << data;
    }
    if (::chmod(path.c_str(), mode) != 0 || ::lchown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot make " + path);
}

std::string Bytes64(unsigned seed)
{
    const ::TBytes bytes = Pattern(64, seed);
    return {bytes.begin(), bytes.end()};
}

// An access control list giving nobody read and write, in the kernel's form of
// system.posix_acl_access: a version, then (tag, permissions, id) by tag.
std::string AclForNobody()
{
    const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 2);
        std::memcpy(bytes.data() + 2, &perm, 2);
        std::memcpy(bytes.data() + 4, &id, 4);
        return bytes;
    };
    constexpr std::uint32_t kVersion = 2, kUndefined = ~0u;
    std::string acl(4, '\0');
    std::memcpy(acl.data(), &kVersion, 4);
    return acl + entry(0x01, 6, kUndefined) + entry(0x02, 6, kNobody) + entry(0x04, 4, kUndefined)
        + entry(0x10, 6, kUndefined) + entry(0x20, 4, kUndefined);
}

// ---- The save

// A write refused before anything is written, with the backup's text or the
// save's ("ﾌｧｲﾙ …/DATA1.ztv を作成できません").
enum class TRefusal { None, BackUp, Save };

bool IsRefusal(TRefusal refusal, const std::string &output)
{
    if (refusal == TRefusal::BackUp)
        return output == "バックアップ処理でエラーが発生しました。";
    return output.starts_with("ﾌｧｲﾙ /") && output.ends_with("/DATA1.ztv を作成できません");
}

struct TSaveSetUp {
    const char *Name;
    std::function<void(const std::string &folder)> Make; // DATA1.ztv and what lies beside it
    bool Unprivileged = false; // the driver runs as nobody, who owns the folder
    const char *File = "DATA1.ztv"; // the save itself, behind a link
    std::vector<std::string> Links = {}; // further names of the save
    TRefusal Refused = TRefusal::None; // every run must refuse the write, with that text
    bool PlayersFolder = false; // the folder is nobody's, with what nobody planted, and the driver root's
    // The game, a process the tracer never sees, writes DATA1.game's bytes
    // over the save once the command has reloaded it: every run must leave
    // the game's save, or the save as it was when killed before, never patch
    // either, and never replace the backup.
    bool GameSaves = false;
    // The undo of a patched save, its backup the original: every run must
    // leave the save patched or undone, and the backup as it was.
    bool Undo = false;
};

void PrintTo(const TSaveSetUp &setUp, std::ostream *out)
{
    *out << setUp.Name;
}

class TSaveSubject : public TSubject {
public:
    explicit TSaveSubject(const TSaveSetUp &setUp) : FSetUp(setUp) {}

    std::vector<std::string> Command(const std::string &folder) const override
    {
        std::vector<std::string> command;
        if (FSetUp.Unprivileged)
            command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        command.insert(command.end(), {SAVE_DRIVER, "--stop"});
        if (FSetUp.GameSaves)
            command.insert(command.end(), {"--game-saves", folder + "/DATA1.game"});
        if (FSetUp.Undo)
            command.push_back("--undo");
        command.push_back(folder + "/DATA1.ztv");
        return command;
    }
    std::vector<std::string> Environment(const std::string &) const override { return DriverEnvironment({}); }
    void Make(const std::string &folder) const override
    {
        if ((FSetUp.Unprivileged || FSetUp.PlayersFolder) && ::chown(folder.c_str(), kNobody, kNobody) != 0)
            throw std::runtime_error("cannot give nobody " + folder);
        FSetUp.Make(folder);
    }

    void Judge(const TSnapshot &before, const TSnapshot &after, const TRun &run, bool complete,
               std::vector<std::string> &problems) const override
    {
        const std::string named = "DATA1.ztv", file = FSetUp.File, backUp = "DATA1.BAK";
        const TEntry &was = before.at(file);
        const std::string original = was.Data, patched = "\xFF\xFF\xFF\xFD" + original.substr(4);
        const auto found = after.find(file);
        if (found == after.end() || !after.count(named)) {
            problems.push_back("the save is gone");
            return;
        }
        const TEntry &now = found->second;
        const bool isOriginal = now.Data == original, isPatched = now.Data == patched;
        if (FSetUp.GameSaves) {
            JudgeTheGamesSave(before, after, now, run, complete, problems);
            return;
        }
        if (FSetUp.Undo) {
            JudgeTheUndo(before, after, was, now, run, complete, problems);
            return;
        }
        if (!isOriginal && !isPatched)
            problems.push_back("the save is neither the original nor the patched file");
        CompareLooks("the save", was, now, problems);
        if (named != file
            && (after.at(named).Data != before.at(named).Data || !S_ISLNK(after.at(named).Mode)))
            problems.push_back("the link chosen no longer names the save as it did");
        for (const auto &link : FSetUp.Links)
            if (!after.count(link) || after.at(link).Inode != now.Inode)
                problems.push_back(link + " is no longer the save");

        const auto oldBackUp = before.find(backUp), newBackUp = after.find(backUp);
        if (newBackUp != after.end()) {
            const bool previous = oldBackUp != before.end() && oldBackUp->second.Data == newBackUp->second.Data;
            if (!previous && newBackUp->second.Data != original)
                problems.push_back("the backup is neither the previous one nor a whole copy");
            if (!previous)
                CheckNotWidened("the backup", was, newBackUp->second, problems);
        }
        if (isPatched && (newBackUp == after.end() || newBackUp->second.Data != original))
            problems.push_back("the save is patched, yet its backup is not the save as it was");
        // Once all the bytes are in, a flush, a close or the look that reads
        // them back and finds the save by its name that fails leaves it
        // unknown whether they will last: that may still be said.
        static const std::set<std::string> kAfterTheBytes = {"fsync", "fdatasync", "close", "pread64", "newfstatat",
                                                             "fstat", "lstat", "stat", "statx"};
        const bool durabilityUnknown = isPatched && kAfterTheBytes.count(run.FailedCall) > 0;
        if (run.Failed() && !isOriginal && !durabilityUnknown)
            problems.push_back("an error was shown, yet the save was changed");
        if (run.Succeeded() && !isPatched)
            problems.push_back("success was shown, yet the save is not patched");
        const bool refused = FSetUp.Refused != TRefusal::None;
        if (refused && !isOriginal)
            problems.push_back("the save whose write is refused was patched");
        if (refused
            && ((oldBackUp == before.end()) != (newBackUp == after.end())
                || (newBackUp != after.end() && newBackUp->second.Data != oldBackUp->second.Data)))
            problems.push_back("the backup was written, though the write is refused");
        if (complete && refused && !IsRefusal(FSetUp.Refused, run.Output))
            problems.push_back("the complete run did not refuse with its text");
        if (complete && !refused && !run.Succeeded())
            problems.push_back("the complete run did not succeed");

        for (const auto &[key, entry] : after) {
            if (IsTemporary(key)) {
                if (complete)
                    problems.push_back("a temporary file is left: " + key);
                CheckNotWidened(key, was, entry, problems);
            } else if (!before.count(key) && key != backUp) {
                problems.push_back("a new file: " + key);
            }
        }
        for (const auto &[key, entry] : before) {
            if (key == named || key == file || key == backUp || IsTemporary(key)
                || std::count(FSetUp.Links.begin(), FSetUp.Links.end(), key))
                continue;
            const auto kept = after.find(key);
            if (kept == after.end())
                problems.push_back(key + ", not ours, is gone");
            else if (kept->second.Data != entry.Data || kept->second.Mode != entry.Mode || kept->second.Uid != entry.Uid
                     || kept->second.Gid != entry.Gid || kept->second.Xattrs != entry.Xattrs)
                problems.push_back(key + ", not ours, was changed");
        }
    }

private:
    // The game saved after the reload: whatever failed, nothing of ours may go
    // over its save, nor replace the backup with a save that no longer is.
    static void JudgeTheGamesSave(const TSnapshot &before, const TSnapshot &after, const TEntry &now, const TRun &run,
                                  bool complete, std::vector<std::string> &problems)
    {
        const std::string original = before.at("DATA1.ztv").Data, game = before.at("DATA1.game").Data;
        if (now.Data != original && now.Data != game)
            problems.push_back("the save is neither as it was nor the game's");
        if (run.Succeeded())
            problems.push_back("success was shown, though the game saved meanwhile");
        if (!after.count("DATA1.BAK") || after.at("DATA1.BAK").Data != before.at("DATA1.BAK").Data)
            problems.push_back("the backup was replaced, though the save changed before it");
        if (complete && run.Output != "データが他のプログラムによって変更されたため、書き換えませんでした。")
            problems.push_back("the complete run did not say that the save was changed");
        for (const auto &[key, entry] : after)
            if (IsTemporary(key) && complete)
                problems.push_back("a temporary file is left: " + key);
    }

    // The undo writes four bytes back from the backup, which it never touches.
    static void JudgeTheUndo(const TSnapshot &before, const TSnapshot &after, const TEntry &was, const TEntry &now,
                             const TRun &run, bool complete, std::vector<std::string> &problems)
    {
        const std::string patched = was.Data, original = before.at("DATA1.BAK").Data;
        const bool isPatched = now.Data == patched, isUndone = now.Data == original;
        if (!isPatched && !isUndone)
            problems.push_back("the save is neither patched nor undone");
        CompareLooks("the save", was, now, problems);
        if (!after.count("DATA1.BAK") || after.at("DATA1.BAK").Data != original)
            problems.push_back("the undo changed the backup");
        static const std::set<std::string> kAfterTheBytes = {"fsync", "fdatasync", "close", "pread64", "newfstatat",
                                                             "fstat", "lstat", "stat", "statx"};
        if (run.Failed() && isUndone && !kAfterTheBytes.count(run.FailedCall))
            problems.push_back("an error was shown, yet the save was undone");
        if (run.Succeeded() && !isUndone)
            problems.push_back("success was shown, yet the save is still patched");
        if (complete && !run.Succeeded())
            problems.push_back("the complete run did not succeed: " + run.Output);
        for (const auto &[key, entry] : after)
            if (IsTemporary(key) || !before.count(key))
                problems.push_back("a new file: " + key);
    }

    const TSaveSetUp &FSetUp;
};

void PlayersLink(const std::string &target, const std::string &link)
{
    fs::create_symlink(target, link);
    if (::lchown(link.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("cannot give nobody " + link);
}

// A folder only root may enter, with a file of root's; the save at `save`,
// nobody's unless it is root's file.
void PlantForRoot(const std::string &folder, const std::string &save)
{
    fs::create_directory(folder + "/root");
    ::chmod((folder + "/root").c_str(), 0700);
    WriteFile(folder + "/root/secret", Bytes64(9), 0600);
    if (save != "root/secret")
        WriteFile(folder + "/" + save, Bytes64(1), 0644, kNobody, kNobody);
}

const TSaveSetUp kSaveSetUps[] = {
    {"TheUndoOfAPatchedSave", [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", "\xFF\xFF\xFF\xFD" + Bytes64(1).substr(4), 0644);
         WriteFile(folder + "/DATA1.BAK", Bytes64(1), 0644);
     }, false, "DATA1.ztv", {}, TRefusal::None, false, false, true},
    {"TheGameSavesAfterTheReload", [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0644);
         WriteFile(folder + "/DATA1.BAK", Bytes64(2), 0644);
         WriteFile(folder + "/DATA1.game", Bytes64(5), 0644);
     }, false, "DATA1.ztv", {}, TRefusal::None, false, true},
    {"PlainWithAnOlderBackUp", [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0640);
         WriteFile(folder + "/DATA1.BAK", Bytes64(2), 0640);
         WriteFile(folder + "/DATA2.ztv", Bytes64(3), 0644);
     }},
    {"NoBackUpYet", [](const std::string &folder) { WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0600); }},
    // Temporary files of a run that was killed, and a file of the player's
    // that only looks like one.
    {"LeftoversOfAKilledRun", [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0644);
         WriteFile(folder + "/.pelnax-0123456789abcdef.tmp", Bytes64(1).substr(0, 20), 0644);
         WriteFile(folder + "/.pelnax-fedcba9876543210.tmp", "", 0644);
         WriteFile(folder + "/.pelnax-notes.tmp", "the player's own", 0644);
     }},
    {"HardLinked", [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0644);
         fs::create_hard_link(folder + "/DATA1.ztv", folder + "/SLOT1.ztv");
     }, false, "DATA1.ztv", {"SLOT1.ztv"}},
    {"Symlinked", [](const std::string &folder) {
         fs::create_directory(folder + "/saves");
         WriteFile(folder + "/saves/DATA1.ztv", Bytes64(1), 0644);
         fs::create_symlink("saves/DATA1.ztv", folder + "/DATA1.ztv");
     }, false, "saves/DATA1.ztv"},
    {"AclAndExtendedAttributes", [](const std::string &folder) {
         const std::string save = folder + "/DATA1.ztv", acl = AclForNobody();
         WriteFile(save, Bytes64(1), 0640);
         if (::setxattr(save.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0
             || ::setxattr(save.c_str(), "user.origin", "slot 1", 6, 0) != 0)
             throw std::runtime_error("this file system keeps no ACL or extended attributes");
     }},
    // Written in place by nobody, who may write it but does not own it.
    {"OfAnotherOwner", [](const std::string &folder) { WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0666, 0, 0); },
     true},
    {"OfAGroupTheUserIsNotIn",
     [](const std::string &folder) { WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0660, kNobody, kGames); }, true},
    // Its backup's name leads to the save itself: whichever look fails, it is
    // never copied onto itself and patched.
    {"ItsOwnBackUp", [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0644);
         fs::create_symlink("DATA1.ztv", folder + "/DATA1.BAK");
     }, false, "DATA1.ztv", {}, TRefusal::BackUp},
    // A root run on the save of nobody, who planted links to a file of root's
    // or into a folder of root's: root's files stay as they were.
    {"RootsFileBehindTheBackUpLink", [](const std::string &folder) {
         PlantForRoot(folder, "DATA1.ztv");
         PlayersLink("root/secret", folder + "/DATA1.BAK");
     }, false, "DATA1.ztv", {}, TRefusal::BackUp, true},
    {"RootsFolderBehindADanglingBackUpLink", [](const std::string &folder) {
         PlantForRoot(folder, "DATA1.ztv");
         PlayersLink("root/DATA1.BAK", folder + "/DATA1.BAK");
     }, false, "DATA1.ztv", {}, TRefusal::BackUp, true},
    {"RootsFileBehindTheSaveLink", [](const std::string &folder) {
         PlantForRoot(folder, "root/secret");
         PlayersLink("root/secret", folder + "/DATA1.ztv");
     }, false, "root/secret", {}, TRefusal::Save, true},
};

class SaveSweep : public testing::TestWithParam<TSaveSetUp> {};

TEST_P(SaveSweep, EveryFailedCallLeavesTheSaveAndItsBackUpWhole)
{
    if (::geteuid() != 0) {
        GTEST_FAIL() << "the sweep makes files of other users and runs as nobody: run it as root";
    }
    TSaveSubject subject(GetParam());
    TSweep(std::string("save ") + GetParam().Name, subject).Run();
}

INSTANTIATE_TEST_SUITE_P(SetUps, SaveSweep, testing::ValuesIn(kSaveSetUps),
                         [](const auto &info) { return std::string(info.param.Name); });

// ---- The placement store

const std::string kStore = "config/pelnax/HKEY_LOCAL_MACHINE.reg";

struct TStoreSetUp {
    const char *Name;
    std::optional<std::string> Text; // the store's, none when there is no store
    bool Damaged = false;
    bool HardLinked = false;
};

void PrintTo(const TStoreSetUp &setUp, std::ostream *out)
{
    *out << setUp.Name;
}

bool IsDamagedCopy(const std::string &key)
{
    return key.starts_with(kStore + ".damaged");
}

class TStoreSubject : public TSubject {
public:
    explicit TStoreSubject(const TStoreSetUp &setUp) : FSetUp(setUp) {}

    std::vector<std::string> Command(const std::string &) const override { return {STORE_DRIVER}; }
    std::vector<std::string> Environment(const std::string &folder) const override
    {
        return DriverEnvironment({"XDG_CONFIG_HOME=" + folder + "/config"});
    }
    void Make(const std::string &folder) const override
    {
        fs::create_directory(folder + "/config");
        if (!FSetUp.Text)
            return;
        fs::create_directory(folder + "/config/pelnax");
        ::chmod((folder + "/config/pelnax").c_str(), 0700);
        WriteFile(folder + "/" + kStore, *FSetUp.Text, 0600);
        if (FSetUp.HardLinked)
            fs::create_hard_link(folder + "/" + kStore, folder + "/placements.reg");
    }
    void Learn(const TSnapshot &, const TSnapshot &after) override
    {
        if (after.count(kStore))
            FStored = after.at(kStore).Data;
    }

    // What store_driver writes, as the store's text has it: a store written
    // wrongly but the same way each time is no new content.
    static bool HoldsTheDriversValues(const std::string &stored)
    {
        // The store keeps each line's own spelling (blanks, letter case, CR LF).
        std::string text;
        for (const char c : stored)
            if (c != '\r' && c != ' ')
                text += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const auto key = text.find("[hkey_local_machine\\software\\zuk\\zantore\\pelnax\\unit1]\n");
        if (key == std::string::npos)
            return false;
        const std::string section = text.substr(key, text.find("\n[", key + 1) - key);
        for (const char *line : {"\"top\"=dword:0000012c\n", "\"left\"=dword:ffffff9c\n", "\"width\"=dword:000000cd\n",
                                 "\"height\"=dword:00000158\n", "\"maximized\"=dword:00000000\n"})
            if (section.find(line) == std::string::npos)
                return false;
        return true;
    }

    void Judge(const TSnapshot &before, const TSnapshot &after, const TRun &run, bool complete,
               std::vector<std::string> &problems) const override
    {
        const auto was = before.find(kStore), now = after.find(kStore);
        const bool hadStore = was != before.end();
        const std::string old = hadStore ? was->second.Data : "";
        if (!HoldsTheDriversValues(FStored))
            problems.push_back("the run without a fault did not store the driver's values");
        if (complete && hadStore && !FSetUp.Damaged && now != after.end() && !UntouchedLinesKept(old, now->second.Data))
            problems.push_back("the complete run changed lines it does not write");
        const bool isOld = hadStore ? now != after.end() && now->second.Data == old : now == after.end();
        const bool isNew = now != after.end() && now->second.Data == FStored;
        // Line ends after the new text: blank lines, which the reader skips.
        const bool isPaddedNew = now != after.end() && now->second.Data.starts_with(FStored)
            && now->second.Data.find_first_not_of("\r\n", FStored.size()) == std::string::npos;
        if (!isOld && !isPaddedNew)
            problems.push_back("the store is neither its old nor its new content");
        if (hadStore && now != after.end())
            CompareLooks("the store", was->second, now->second, problems);
        if (FSetUp.HardLinked && (!after.count("placements.reg") || now == after.end()
                                  || after.at("placements.reg").Inode != now->second.Inode))
            problems.push_back("placements.reg is no longer the store");
        if (run.Succeeded() && !isNew && !isPaddedNew)
            problems.push_back("no error was shown, yet the values are not stored");
        if (complete && !run.Succeeded())
            problems.push_back("the complete run did not succeed: " + run.Output);

        bool kept = false;
        for (const auto &[key, entry] : after) {
            if (IsDamagedCopy(key)) {
                kept = kept || entry.Data == old;
                if (entry.Data != old)
                    problems.push_back(key + " is not a whole copy of the damaged store");
            } else if (IsTemporary(key)) {
                if (complete)
                    problems.push_back("a temporary file is left: " + key);
            } else if (!before.count(key) && key != kStore && key != "config/pelnax") {
                problems.push_back("a new file: " + key);
            }
        }
        if (FSetUp.Damaged && !isOld && !kept)
            problems.push_back("the damaged store was replaced with no copy of it kept");
        for (const auto &[key, entry] : before) {
            if (key == kStore || key == "placements.reg" || key == "." || key == "config" || key == "config/pelnax")
                continue;
            if (!after.count(key) || after.at(key).Data != entry.Data)
                problems.push_back(key + ", not ours, was changed");
        }
    }

private:
    // Every line of the old text that is none of the values written
    // stands in the new text too, in the same order.
    static bool UntouchedLinesKept(const std::string &old, const std::string &stored)
    {
        static const std::regex written(R"re(^\s*"(Top|Left|Width|Height|Maximized)"\s*=[^\n]*)re", std::regex::icase);
        std::istringstream oldLines(old), newLines(stored);
        std::string line, candidate;
        while (std::getline(oldLines, line)) {
            if (std::regex_match(line, written))
                continue;
            bool found = false;
            while (!found && std::getline(newLines, candidate))
                found = candidate == line;
            if (!found)
                return false;
        }
        return true;
    }

    const TStoreSetUp &FSetUp;
    std::string FStored; // what a complete run leaves in the store
};

const TStoreSetUp kStoreSetUps[] = {
    {"KeyPresent", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman]\n"
                   "\"Top\"=dword:00000010\n\"Left\"=dword:00000020\n\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n\"Top\"=dword:00000001\n"
                   "\"Left\"=dword:00000002\n\"Width\"=dword:00000003\n\"Height\"=dword:00000004\n\n"},
    {"KeyMissing", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman]\n"
                   "\"Top\"=dword:00000010\n\n"},
    {"NoStore", std::nullopt},
    {"Damaged", "this is no registry export\n", true},
    {"CommentsAndUnknownLines",
     "REGEDIT4\r\n; kept by hand\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\OLD]\r\n\r\n"
     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\r\n\"Top\" = DWORD:00000001\r\n"
     "no value on this line\r\n\"Extra\"=hex:01,02,\\\r\n  03,04\r\n\"Left\"=dword:00000002\r\n"},
    // Rewritten in place, and shorter: a text value where a double word goes.
    {"HardLinked",
     "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n"
     "\"Top\"=\"a text where a double word belongs, and a long one\"\n\"Left\"=dword:00000002\n"
     "\"Width\"=dword:00000003\n\"Height\"=dword:00000004\n",
     false, true},
};

class StoreSweep : public testing::TestWithParam<TStoreSetUp> {};

TEST_P(StoreSweep, EveryFailedCallLeavesTheStoreOldOrNewAndSaysSo)
{
    TStoreSubject subject(GetParam());
    TSweep(std::string("store ") + GetParam().Name, subject).Run();
}

INSTANTIATE_TEST_SUITE_P(SetUps, StoreSweep, testing::ValuesIn(kStoreSetUps),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
