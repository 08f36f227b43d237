#pragma once
// The plain file helpers. On Windows each acts on the file the game would
// reach by that name (virtualstore.h).

#include "platform/core/sysutils.h"

// False only when there is nothing of that name (a dangling symbolic link is
// nothing); a file that cannot be looked at still exists.
bool FileExists(const AnsiString &path);

// Removes the file; false when it could not be removed.
bool RemoveFile(const AnsiString &path);
