#pragma once
// The copy of a whole file over another. On Windows it acts on the files the
// game would reach by those names (virtualstore.h).

#include "platform/core/files/filehandle.h"
#include "platform/core/sysutils.h"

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
