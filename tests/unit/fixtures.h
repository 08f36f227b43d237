#pragma once
// Real files in a private temporary directory, and ways to make a write fail
// for real even when the tests run as root.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using TBytes = std::vector<unsigned char>;

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;
    std::string Path(const std::string &name) const { return FPath + "/" + name; }
    const std::string &Root() const { return FPath; }
    std::vector<std::string> Entries() const;

private:
    std::string FPath;
};

void WriteBytes(const std::string &path, const TBytes &content);
TBytes ReadBytes(const std::string &path);
TBytes Pattern(std::size_t size, unsigned seed = 1);
// `bytes` as ＣＧモード patches them: the first four FF FF FF FD, grown to four.
TBytes Patched(TBytes bytes);

// Makes the file refuse writes for this process: write bits off and, for
// root, the immutable attribute; on Windows the read-only attribute. Undone by
// the destructor.
class TWriteProtect {
public:
    explicit TWriteProtect(std::string path);
    ~TWriteProtect();
    TWriteProtect(const TWriteProtect &) = delete;
    TWriteProtect &operator=(const TWriteProtect &) = delete;

private:
    std::string FPath;
    bool FImmutable = false;
};

#ifdef _WIN32
// Holds the file open as another program would, reading it and letting others
// read it too (and write it, when `sharingWrites`), but never rename or delete
// it meanwhile. Closed by the destructor.
class THeldOpen {
public:
    explicit THeldOpen(const std::string &path, bool sharingWrites = false);
    ~THeldOpen();
    THeldOpen(const THeldOpen &) = delete;
    THeldOpen &operator=(const THeldOpen &) = delete;

private:
    void *FHandle;
};

// The names in a folder, in the process's ANSI code page, sorted.
std::vector<std::string> EntriesOf(const std::string &folder);

// A path of the process's ANSI code page in UTF-16, as it stands.
std::wstring Wide(const std::string &path);
// Files and folders at any depth, through the wide calls in the extended-length
// form; `path` is full, with "\".
void MakeFolders(const std::string &path);
void WriteLongPath(const std::string &path, const TBytes &content);
TBytes ReadLongPath(const std::string &path);
bool ExistsLongPath(const std::string &path);
// Removes the folder and all in it, read-only files too, at any depth.
void RemoveTree(const std::string &path);

// Runs `command` in the shell of the host that Wine runs on; true when it ran
// and ended well. Wine starts a Unix program but gives no handle to wait on:
// its end is seen by a file that it writes last.
bool RunOnHost(const std::string &command);
// The host's name of a Windows path; "" when not under Wine.
std::string HostPath(const std::string &path);

// Makes files and folders refuse every write for real, as Program Files does
// for a standard user: the host's immutable attribute, which binds root too
// (Wine's user may write everywhere else). Undone by the destructor. With no
// paths it does nothing.
class TUnwritable {
public:
    explicit TUnwritable(std::vector<std::string> paths);
    ~TUnwritable();
    TUnwritable(const TUnwritable &) = delete;
    TUnwritable &operator=(const TUnwritable &) = delete;
    // Why it could not be made; empty when it was.
    const std::string &Failure() const { return FFailure; }

private:
    std::string Command(const char *change) const;
    std::vector<std::string> FHostPaths;
    std::string FFailure;
};

// The game as a process of its own (save_holder.exe, beside the tests),
// holding its save open for reading and writing with the share mode `share`
// (FILE_SHARE_* bits) until SaveAgain writes its next save through that
// handle. Ended by the destructor if it still runs.
class TGameHoldingSave {
public:
    TGameHoldingSave(const std::string &path, unsigned long share);
    ~TGameHoldingSave();
    TGameHoldingSave(const TGameHoldingSave &) = delete;
    TGameHoldingSave &operator=(const TGameHoldingSave &) = delete;
    bool Holds() const { return FHolds; }
    // Writes `line` over the save through the game's handle; true once it did
    // and the game has ended.
    bool SaveAgain(const std::string &line);

private:
    void *FProcess = nullptr;
    void *FInput = nullptr;
    void *FOutput = nullptr;
    bool FHolds = false;
};
#else
// Sets environment variables and puts back what was there before, however
// the test ends.
class TScopedEnvironment {
public:
    TScopedEnvironment() = default;
    ~TScopedEnvironment();
    TScopedEnvironment(const TScopedEnvironment &) = delete;
    TScopedEnvironment &operator=(const TScopedEnvironment &) = delete;
    void Set(const std::string &name, const std::string &value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// Runs body(0) to body(processes - 1) at once, each in a child process of its
// own, and fails the test for each that raises or does not end well.
void InProcessesSideBySide(int processes, const std::function<void(int)> &body);

// Runs `body` with the process's file-size limit set to `limit` bytes.
void WithFileSizeLimit(unsigned long limit, const std::function<void()> &body);

// A directory that can be made to run out of room for real: a tmpfs of its
// own, mounted in a private mount namespace when we may mount (root); else
// an ordinary directory, where a file-size limit stands in for the full disk.
class TSmallFileSystem : public TTempDir {
public:
    TSmallFileSystem();
    ~TSmallFileSystem();
    bool IsMounted() const { return FMounted; }
    // Runs `body` with room for only `bytes` more bytes of file data, and for
    // no new file at all unless `newFiles` (that needs the mount).
    void WithRoomFor(std::size_t bytes, bool newFiles, const std::function<void()> &body);

private:
    bool FMounted = false;
};
#endif

// The file's bytes as text.
std::string TextOf(const std::string &path);

// `s` `times` times over, for long names.
std::string Repeat(const std::string &s, int times);

#ifndef _WIN32
// The unprivileged user the tests run the program as (as root, which ignores
// permission bits), and the shell prefix that runs a command as that user.
inline constexpr unsigned kNobody = 65534;
inline constexpr char kAsNobody[] = "setpriv --reuid=65534 --regid=65534 --clear-groups";
#endif

// Goes before a shell command that runs one of our programs under strace: a
// sanitized build's leak checker needs to trace the program itself, and fails
// it under another tracer.
inline constexpr char kUntracedLeakCheck[] = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";

// The message of the exception E that `body` raises, or "" when it raises none.
template <class E, class Body>
std::string MessageOf(Body body)
{
    try {
        body();
    } catch (const E &e) {
        return e.Message;
    }
    return "";
}
