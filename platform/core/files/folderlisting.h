#pragma once
// The files a folder holds, named by their bytes as the system gives them,
// whether or not they decode in any code page.

#include <vector>

#include "platform/core/sysutils.h"

// The names of the regular files in `folder` (links followed) that match
// `pattern`, a shell wildcard, in any letter case; none when the folder
// cannot be read. In no particular order. POSIX only: Windows gives every
// name whole, as UTF-16.
std::vector<AnsiString> RegularFilesMatching(const AnsiString &folder, const AnsiString &pattern);
