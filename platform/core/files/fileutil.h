#pragma once
// File services: whole-file replacement, copy and delete, and the held file
// that the write command patches in place. On Windows each acts on the file
// the game would reach by that name (virtualstore.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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
// link that cannot be followed (its content is then kept) or, on POSIX, one
// that leads where its owner may not write (fileutil_posix.h), and EWriteError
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

// A change to a file as it was read: `Count` bytes of `Content`, the whole
// file as it is to be, from `At` on, where the file held `Was` (shorter, or
// empty, where the change lies past the end of the `ReadSize` bytes read).
struct TFileChange {
    std::span<const std::uint8_t> Content;
    std::int64_t ReadSize = 0;
    std::int64_t At = 0;
    std::int64_t Count = 0;
    std::span<const std::uint8_t> Was;
};

// Whether a file, read through `readAt` (which gives the bytes at an offset,
// fewer only where the file ends, or nothing when the read fails), holds
// exactly `change.Content` as it was read: its `ReadSize` bytes with `Was` in
// place of the change, and nothing after them.
enum class TComparison { Same, Differs, Failed };
using TReadAt = std::function<std::optional<std::int64_t>(std::uint8_t *buffer, std::int64_t count, std::int64_t at)>;
TComparison CompareWithRead(const TFileChange &change, const TReadAt &readAt);

// A file held from its reading to its patching, so that the patch goes to the
// very file that was read, and only while it still holds what was read. Files
// are told apart by what is open, never by a name looked up again. Metadata
// (sizes, times, identity, a broken lease) may say that another program wrote
// it; only its content, or a write lease held unbroken since before it was
// read on a file system whose leases see every opener, may say that none did.
// What cannot be told counts as changed. The file is never replaced: the
// patch writes only the bytes that change, in place, so that it keeps its
// inode, links, owner, ACL and attributes, and a newer save of the game's is
// never put back by an older copy.
// On Windows it is closed once read whole, so that the game may replace its
// save meanwhile; it is opened again, sharing everything, to be compared and
// patched.
class THeldFile {
public:
    THeldFile() = default;
    // Gives up its lease and closes the file.
    ~THeldFile();
    THeldFile(const THeldFile &) = delete;
    THeldFile &operator=(const THeldFile &) = delete;

    // Opens the file `path` names, links followed, for reading and, where we
    // may, for writing (on POSIX not through a link that leads where its owner
    // may not write), waiting while another program gives up its lease on
    // it. Raises EFOpenError when it cannot be opened or is no regular file.
    void Open(const AnsiString &path);
    std::int64_t Size() const { return FState.Size; }
    // Reads on from where the last read stopped; raises EReadError when
    // fewer than `count` bytes come.
    void ReadBuffer(void *buffer, std::int64_t count);
    // Done while the file still holds `content`, as read; a Changed failure
    // when another program wrote, truncated, replaced, renamed or removed it
    // since, a failure of the step that could not tell otherwise.
    TFileResult StillHolds(std::span<const std::uint8_t> content);
    // Whether a look found the file changed (not merely failed to tell).
    bool FoundChanged() const { return FChanged; }
    // Whether we were let open it for writing.
    bool Writable() const { return FWritable; }
    // Writes the bytes of `change` in place, right after finding that the
    // file still holds what was read, flushes them and reads them back: done
    // only once they are on disk in the file its name reaches. A Changed
    // failure, nothing written, when another program came first. The file is
    // no longer held then.
    TFileResult WriteChange(const TFileChange &change);
    // Makes `dest` (links followed, a link to nothing written through) hold
    // `content`, the file as read, through a flushed copy renamed over it,
    // with this file's permission bits, group, ACL, extended attributes and,
    // where we may give them, owner and inode flags (on Windows its
    // attributes, never read-only, and beside the file the save goes to, in
    // the virtual store too); where the file system keeps none of these, as
    // it makes the copy, provided that lets no more users in. Renamed only
    // while this file still holds `content`: a save that changed while it was
    // read would leave a backup that never existed. A Stat failure, nothing
    // written, when `dest` is this very file or that cannot be told; on POSIX
    // an Open failure (EACCES) when a link leads it where the link's owner may
    // not write, and root's copy is the save's owner's only beside the save
    // (elsewhere, the folder's owner's).
    TFileResult WriteCopy(const AnsiString &dest, std::span<const std::uint8_t> content);

private:
    TFileResult Changed()
    {
        FChanged = true;
        return TFileFailure {TFileStep::Changed};
    }

    TFileHandle FFile;
    AnsiString FPath;
    TFileState FState;
    bool FWritable = false;
    bool FChanged = false;
#ifdef _WIN32
    std::wstring FWriteTo; // where the patch goes: the file read, or its place in the virtual store
    bool FWriteToStore = false;
    std::uint32_t FAttributes = 0; // the file's, for its backup
#else
    void Release();
    // Whether the file is unchanged for sure without reading it: our write
    // lease, taken before it was read, never broken.
    bool LeaseUnbroken() const;
    // The file as it is now against what was read (see CompareWithRead).
    TFileResult Compare(const TFileChange &change);
    // Whether the chosen name, and the name its links lead to, still reach the held file.
    TFileResult StillNamed();

    AnsiString FTarget; // the name the file has, the chosen one's links followed
    TFileState FFolder;   // the folder it lies in, for its backup's owner
    bool FLocal = false;  // a file system of this machine's own (IsLocal)
    bool FLeased = false; // our write lease, taken at the open
#endif
};
