#pragma once
// What every benchmark needs from its surroundings: a private directory on
// the disk the build lives on, save files of a given size, the page cache of
// a file dropped on request, and child processes started and ended.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// A directory beside the benchmark executable (so on a real disk, not a
// tmpfs), removed with everything in it at exit.
const std::string &WorkDir();

// Creates (or recreates) `name` in the work directory with `size` bytes of a
// fixed pattern, flushed to disk; returns its path.
std::string MakeSaveFile(const std::string &name, std::size_t size);

// Clears the first four bytes of the save at `path`, which the write command
// sets: a write that would change nothing writes nothing, so each measured
// write starts from a save that is not patched yet.
void Unpatch(const std::string &path);

// Writes back everything pending on the file system that holds `path`.
void FlushFileSystem(const std::string &path);

// Evicts the file's pages from the page cache. Returns the share of them
// still resident afterwards (0 where the machine allows dropping).
double DropPages(const std::string &path);

// Starts `argv` with exactly `env`, its output going nowhere; returns its
// process id.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env);
// Kills a child started by Spawn and reaps it.
void Kill(pid_t pid);
// Runs `argv` with `env` to its end and returns what it printed on standard
// output; throws with that text when it fails.
std::string RunForOutput(const std::vector<std::string> &argv, const std::vector<std::string> &env);

// The processor cores this process may run on, in order.
std::vector<int> AllowedCores();

// While it lives, the calling thread runs on `core` alone, and so does every
// process it starts meanwhile; then its earlier cores are given back. A core
// of -1 leaves them as they are.
class TOnCore {
public:
    explicit TOnCore(int core);
    ~TOnCore();
    TOnCore(const TOnCore &) = delete;
    TOnCore &operator=(const TOnCore &) = delete;

private:
    std::vector<int> FEarlier;
};

// This process's environment, with `overrides` ("NAME=value") replacing or
// adding entries and `removed` names taken out.
std::vector<std::string> Environment(const std::vector<std::string> &overrides,
                                     const std::vector<std::string> &removed = {});
