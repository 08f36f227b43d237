#pragma once
// The placement store's file as a whole text, rewritten where a power cut
// can leave it only whole: old or new, with blank lines at most.

#include <string_view>

#include "platform/core/sysutils.h"

// ReplaceFileContent for a text whose reader ignores blank lines at its end
// (the placement store's file): a shorter text rewritten in place first fills
// the old length with line ends, and is cut only once that is on disk, so that
// the file never holds the old text's tail after the new one; a cut that fails
// then fails nothing, for the text is whole. A longer one takes its room past
// the old end first (reserved, or where the file system cannot, filled with
// line ends), so that a full disk fails before any old byte changes.
void ReplaceTextFile(const AnsiString &path, std::string_view text);
