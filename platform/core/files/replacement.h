#pragma once
// The whole-file replacement: a file's whole content made anew. On Windows
// it acts on the file the game would reach by that name (virtualstore.h).

#include <cstddef>

#include "platform/core/files/filehandle.h"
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
// that leads where its owner may not write (fileservices_posix.h), and EWriteError
// when the data cannot be written.
void ReplaceFileContent(const AnsiString &path, const void *data, std::size_t size);
// The same, saying which step failed instead of raising.
TFileResult TryReplaceFileContent(const AnsiString &path, const void *data, std::size_t size);
