#pragma once
// File services: whole-file replacement, copy and delete. On Windows each
// acts on the file the game would reach by that name (virtualstore.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/filehandle.h"
#include "platform/core/sysutils.h"

// Makes `path` hold exactly `size` bytes from `data`. The new content goes to
// a temporary file beside the target, is flushed and renamed over it (on
// Windows with ReplaceFileW, which keeps the file's attributes and security):
// then the file is either its old or its new content, whenever the write
// stops. On POSIX a symbolic link is written through to its target, and the
// new file takes the old one's group, ACL, extended attributes and permission
// bits; on Windows links and junctions are resolved to the file's final path,
// and a file another program has open for writing is refused. When a rename
// would change what the user sees (other hard links, another owner, a folder
// we cannot add a file to, attributes that cannot be carried over, another
// process holding the file open, or no way to tell) the file is rewritten in
// place instead, and that is not atomic: a write cut short leaves the new
// bytes up to where it stopped and the old ones after them, the file cut to
// its new length only once all are written. Raises EFCreateError when the
// file cannot be created, is write-protected or cannot be looked at, or is a
// link that cannot be followed (its content is then kept), and EWriteError
// when the data cannot be written.
void ReplaceFileContent(const AnsiString &path, const void *data, std::size_t size);
// The same, saying which step failed instead of raising.
TFileResult TryReplaceFileContent(const AnsiString &path, const void *data, std::size_t size);

#ifndef _WIN32
// ReplaceFileContent for a text whose reader ignores blank lines at its end
// (the placement store's file): a shorter text rewritten in place first fills
// the old length with line ends, and is cut only once that is on disk, so that
// the file never holds the old text's tail after the new one; a cut that fails
// then fails nothing, for the text is whole. A longer one takes its room past
// the old end first (reserved, or where the file system cannot, filled with
// line ends), so that a full disk fails before any old byte changes.
void ReplaceTextFile(const AnsiString &path, std::string_view text);
#endif

// Copies `source` over `dest`, overwriting an existing one. `dest` is either
// left as it was or becomes a complete copy with the source's permission bits
// (on Windows, CopyFileW's attributes without read-only: a read-only `dest`
// is replaced, as a rename replaces it on POSIX). On POSIX it takes the
// source's group, ACL and extended attributes too; where any of them cannot
// be carried over, the copy grants its group nothing, so that it never lets
// more users in.
bool CopyFileReplacing(const AnsiString &source, const AnsiString &dest);
// The same, saying which step failed.
TFileResult TryCopyFileReplacing(const AnsiString &source, const AnsiString &dest);

// False when the file exists and cannot be written now (write-protected,
// read-only, on Windows held open by another program that writes it); a file
// that does not exist yet can be.
bool CanRewrite(const AnsiString &path);

// False only when there is nothing of that name (a dangling symbolic link is
// nothing); a file that cannot be looked at still exists.
bool FileExists(const AnsiString &path);

// Removes the file; false when it could not be removed.
bool RemoveFile(const AnsiString &path);

// Whether both paths name one file (on POSIX the same device and inode, on
// Windows the same volume and file index), links followed; false when either
// cannot be looked at.
bool SameFile(const AnsiString &a, const AnsiString &b);

// What an open file is, and what changes when anyone writes it: on POSIX its
// device and inode, its size and its modification and change times in
// nanoseconds; on Windows its volume serial number, file index, size and last
// write time (Changed unused).
struct TFileState {
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    std::int64_t Size = 0;
    std::int64_t Modified = 0;
    std::int64_t Changed = 0;
    bool SameFile(const TFileState &other) const { return Volume == other.Volume && Index == other.Index; }
    bool operator==(const TFileState &) const = default;
};

// A file held open from its reading to its rewriting, so that the rewrite goes
// to the very file that was read, and only while no other program has written,
// truncated, replaced or renamed it since. Files are told apart by what is
// open, never by a name looked up again; what cannot be told counts as changed.
// On Windows it is closed once read whole, since no program may rename a file
// over one that is open (the game's save would fail); what its name reaches is
// compared with it from then on, by volume, index, size, write time and, right
// before the replacement, its content.
class THeldFile {
public:
    THeldFile() = default;
    // Gives up its lease and closes the file.
    ~THeldFile();
    THeldFile(const THeldFile &) = delete;
    THeldFile &operator=(const THeldFile &) = delete;

    // Opens the file `path` names, links followed, for reading and, where we
    // may, for writing, waiting while another program gives up its lease on
    // it. Raises EFOpenError when it cannot be opened or is no regular file.
    void Open(const AnsiString &path);
    std::int64_t Size() const { return FState.Size; }
    // Reads on from where the last read stopped; raises EReadError when
    // fewer than `count` bytes come.
    void ReadBuffer(void *buffer, std::int64_t count);
    // False once another program has written, truncated, replaced or renamed
    // the file since it was opened, or when a call needed to tell fails; then
    // for good.
    bool CheckUnchanged();
    // Whether a check, Replace's own among them, found the file changed (not
    // merely failed to tell).
    bool FoundChanged() const { return FChanged; }
    // Whether we were let open it for writing.
    bool Writable() const { return FWritable; }
    // Makes the file hold exactly `size` bytes from `data`, as
    // ReplaceFileContent does, but only while unchanged: a Changed failure
    // when another program came first, a Stat failure when that could not be
    // told, either before any byte of ours went in. On
    // POSIX a name that cannot be renamed over (a mount point, EBUSY; another
    // device, EXDEV) is written in place too. The file is no longer held then.
    TFileResult Replace(const void *data, std::size_t size);
    // Makes `dest` (links followed, a link to nothing written through) hold
    // `size` bytes from `data`, the content read from this file, through a
    // copy renamed over it, with this file's permission bits, group, ACL,
    // extended attributes and, where we may give them, owner and inode
    // flags (on Windows its attributes, never read-only, and beside the file
    // the save goes to, in the virtual store too). A Stat failure, nothing
    // written, when `dest` is this very file or that cannot be told.
    TFileResult WriteCopy(const AnsiString &dest, const void *data, std::size_t size);

private:
    void Release();
    // The failure when CheckUnchanged said no.
    TFileFailure NotUnchanged() const
    {
        return FChanged ? TFileFailure {TFileStep::Changed} : TFileFailure {TFileStep::Stat, FUnknown};
    }
#ifndef _WIN32
    TFileResult WriteHere(std::int64_t old, const std::uint8_t *bytes, std::size_t size);
#endif

    TFileHandle FFile;
    AnsiString FPath;
    TFileState FState;
    bool FWritable = false;
    bool FChanged = false;
    int FUnknown = 0; // the error of a call that failed to tell
#ifdef _WIN32
    bool HoldsWhatWasRead();
    std::wstring FWriteTo;        // where the rewrite goes: the file read, or its place in the virtual store
    bool FWriteToStore = false;
    std::uint32_t FAttributes = 0; // the file's, for its backup
    std::uint64_t FHash = 0;       // of the bytes read, in their order
    std::int64_t FHashed = 0;      // how many
#else
    AnsiString FTarget;      // the name the file has, the chosen one's links followed
    AnsiString FSweptFolder;     // where WriteCopy looked for the leftovers of killed runs
    bool FLeftoversGone = false; // and found all gone
    static constexpr int kNoLease = -1;
    int FLease = kNoLease; // F_RDLCK or F_WRLCK while one is held
#endif
};
