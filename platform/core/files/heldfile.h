#pragma once
// The held file: the save held from its reading to its patching.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/core/files/filehandle.h"
#include "platform/core/files/fileidentity.h"
#include "platform/core/sysutils.h"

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
    THeldFile();
    // Gives up its lease and closes the file.
    ~THeldFile();
    THeldFile(const THeldFile &) = delete;
    THeldFile &operator=(const THeldFile &) = delete;

    // Opens the file `path` names, links followed, for reading and, where we
    // may, for writing (on POSIX not through a link that leads where its owner
    // may not write), waiting while another program gives up its lease on
    // it. Raises EFOpenError when it cannot be opened or is no regular file.
    void Open(const AnsiString &path);
    std::int64_t Size() const;
    // Reads on from where the last read stopped; raises EReadError when
    // fewer than `count` bytes come.
    void ReadBuffer(void *buffer, std::int64_t count);
    // Done while the file still holds `content`, as read; a Changed failure
    // when another program wrote, truncated, replaced, renamed or removed it
    // since, a failure of the step that could not tell otherwise.
    TFileResult StillHolds(std::span<const std::uint8_t> content);
    // Whether we were let open it for writing.
    bool Writable() const;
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
    // The file open, and the steps on it: what both systems keep of it here,
    // each system's own state and steps in its private header
    // (heldfile_posix.h, heldfile_win32.h), made by NewOpen.
    struct TOpen {
        virtual ~TOpen() = default;
        virtual void Open(const AnsiString &path) = 0;
        virtual void ReadBuffer(void *buffer, std::int64_t count) = 0;
        virtual TFileResult StillHolds(std::span<const std::uint8_t> content) = 0;
        virtual TFileResult WriteChange(const TFileChange &change) = 0;
        virtual TFileResult WriteCopy(const AnsiString &dest, std::span<const std::uint8_t> content) = 0;
        // Once found changed, it stays so.
        TFileResult Changed()
        {
            FChanged = true;
            return TFileFailure{TFileStep::Changed};
        }

        TFileHandle FFile;
        AnsiString FPath;
        TFileState FState;
        bool FWritable = false;
        bool FChanged = false;
    };
    struct TSystemOpen;
    static std::unique_ptr<TOpen> NewOpen();

    std::unique_ptr<TOpen> FOpen;
};
