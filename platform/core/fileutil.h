#pragma once
// File services: whole-file replacement, copy and delete. On Windows each
// acts on the file the game would reach by that name (virtualstore.h).

#include <cstddef>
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
