#pragma once
// The sweep itself: a driver run to its end, traced from the moment it stops
// before the procedure, the calls of one complete run listed, then each of
// them failed in a run of its own; and what a run's folder holds, to judge.

#include <csignal>
#include <map>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

// ---- What a run's folder holds

struct TEntry {
    mode_t Mode = 0; // type and permission bits
    uid_t Uid = 0;
    gid_t Gid = 0;
    nlink_t Links = 0;
    ino_t Inode = 0;
    std::string Data;                          // a file's bytes, a link's target
    std::map<std::string, std::string> Xattrs; // the ACL is system.posix_acl_access
};
using TSnapshot = std::map<std::string, TEntry>; // by path below the folder; "." the folder

TSnapshot Snapshot(const std::string &root);
std::string ReadText(const std::string &path);
bool IsTemporary(const std::string &key);
// Makes a file of the set-up; its mode and owner as given.
void WriteFile(const std::string &path, const std::string &data, mode_t mode, uid_t uid = 0, gid_t gid = 0);

// ---- Running a driver

// The environment of a driver run under strace, with `more` added.
std::vector<std::string> DriverEnvironment(const std::vector<std::string> &more);

struct TRun {
    int Status = 0; // as waitpid gives it
    std::string Output;
    std::string FailedCall; // the call failed with an error, if any
    bool Succeeded() const { return WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
    bool Failed() const { return WIFEXITED(Status) && WEXITSTATUS(Status) == 1; }
    bool Killed() const { return WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL; }
};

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

// Sweeps `subject`'s calls; every violation fails the test, named by `name`.
void RunSweep(const std::string &name, TSubject &subject);
