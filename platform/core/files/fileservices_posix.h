#pragma once
// What the POSIX file services share: the file a path names, a file rewritten
// in place, and a new file filled beside it and renamed over it. The services
// themselves: the replacement (replacement_posix.cpp), the copy
// (copy_posix.cpp), the held file (heldfile_posix.cpp) and the store's text
// (store/textfile_posix.cpp); their lease is writelease_posix.h's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/stat.h>

#include "platform/core/files/filehandle.h"
#include "platform/core/sysutils.h"

// Where a path leads: its folders opened in one call that refuses any link
// (openat2), or where there is one, walked one name at a time through the
// folders held (openat, O_NOFOLLOW), symbolic links followed by what they say,
// so that the file written is the one looked at. A link met on the way may be followed
// for writing (`Trusted`) only when it is ours or root's, or its owner owns
// what it leads to: the file, or for a file still to be made, the folder it
// goes into; else it would let us write for its owner where they may not (a
// player's link, followed by root, to a file of root's). A link to nothing is
// written through (`Dangling`): `Name` is then not there yet. A folder on the
// way that is not there fails as an Open step (ENOENT), any other look as a
// Stat step.
struct TResolved {
    AnsiString Path;    // the name its links lead to; the path itself when no link was met
    TFileHandle Folder; // the folder it lies in, O_PATH
    AnsiString Name;    // its name in `Folder`
    bool Exists = false;
    struct stat Found {}; // what is there, when it exists
    bool Dangling = false;
    bool Trusted = true;
};
TFileResult ResolveLink(const AnsiString &path, TResolved &resolved);

// Where a copy of the file `source` (as fstat gave it) goes by the name
// `dest`, reached as ResolveLink reaches it: a Stat failure when that is the
// source itself or no regular file, an Open failure when it is
// write-protected (as the system's copy refuses it) or behind a link not to
// be followed for writing.
TFileResult ReachCopyPlace(const AnsiString &dest, const struct stat &source, TResolved &resolved);

// Opens without blocking on a FIFO or a device. Only a lease that another
// writer holds on a file (see TWriteLease) is waited for: a nonblocking open
// fails then, and the kernel has the lease given up at once.
TFileHandle OpenFile(const AnsiString &path, int flags);
TFileHandle OpenFileAt(int folder, const AnsiString &name, int flags);

// A file that root makes in a folder of another user's goes to that user
// (owner and group), who could not replace or remove it otherwise; anyone
// else's files are theirs already. False when it cannot be given.
bool GiveFolderOwner(int folder, int fd);

TFileResult WriteAll(int fd, const std::uint8_t *data, std::size_t size);
// Reads exactly `count` bytes; EReadError when the file ends or fails first.
void ReadExactly(int fd, void *buffer, std::int64_t count);

// Rewrites the open file, `old` bytes long, from its start; cut to the new
// length only once the new bytes are over the old, so that a write cut short
// never leaves a shorter file.
TFileResult WriteInPlace(int fd, std::size_t old, const std::uint8_t *bytes, std::size_t size);

// The whole-file replacement (replacement.h) of `path` by `size` bytes from
// `bytes`, where a file that is not to be renamed over is rewritten in place
// by `writeInPlace`, given it open and its old length: WriteInPlace, or the
// store's text with its padding (store/textfile_posix.cpp).
using TInPlaceWrite = std::function<TFileResult(int fd, std::size_t old)>;
TFileResult ReplaceFileWith(const AnsiString &path, const std::uint8_t *bytes, std::size_t size,
                            const TInPlaceWrite &writeInPlace);

// Whether a file of ours may be given `group`: root may give any, others
// only one they are a member of.
bool MayGiveGroup(gid_t group);

// Gives the new file `to` the group, the extended attributes, the inode flags
// a user may set (chattr +A +d +S +c +m +C) and the permission bits of
// `from`, in that order: a change of group clears the set-ID bits, and an ACL
// sets the group bits from its mask. What the new file got from its folder (a
// default ACL, flags) and the old one lacks goes, for it would let others in.
// False when any of it cannot be carried over.
bool CarryAttributes(int from, const struct stat &st, int to);
// The same, or where any of it cannot be carried over (or `mayCarry` says
// not to try), only the permission bits without the group's: a new file that
// cannot take the old one's group would grant its rights to ours or the
// folder's, and so gets none. False when not even that could be done.
bool CarryAttributesOrShutGroup(int from, const struct stat &st, int to, bool mayCarry = true);

// Fills a fresh temporary file in `folder` and renames it over `name` there,
// made with `mode` and given what `prepare` gives it before it holds any of
// the data (a Carry failure when it cannot), then flushes the folder. The
// leftovers of killed runs in the folder go first. Right before the rename
// `mayReplace` is asked, given the folder and the target's name in it: when
// it says no, nothing is renamed (a Lock failure without an error). On failure
// before the rename the temporary file is gone and the target untouched. Names
// are taken relative to the folder, so that a path close to PATH_MAX still has
// room for the temporary name.
TFileResult ReplaceByRename(int folder, const AnsiString &name, mode_t mode, const std::function<bool(int)> &prepare,
                            const std::function<TFileResult(int)> &fill,
                            const std::function<bool(int dir, const AnsiString &name)> &mayReplace = {});
