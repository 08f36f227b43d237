#pragma once
// What the Win32 file services share, and their seam for the tests: defined
// in fileservices_win32.cpp, but for the files' identity
// (fileidentity_win32.cpp) and the replacement's (replacement_win32.cpp).
// The paths' forms are widepath_win32.h's.

#include <functional>
#include <string>
#include <windows.h>

#include "platform/core/files/filehandle.h"
#include "platform/core/files/fileidentity.h"
#include "platform/core/files/widepath_win32.h"

// What WidePath gives for a name the ANSI code page cannot spell.
inline constexpr TFileFailure kUnnamed{TFileStep::Open, ERROR_INVALID_NAME};

// The state of an open file: its volume serial number, file index, size and
// last write time.
bool Describe(HANDLE file, TFileState &state);
enum class TLookedAt { Found, Missing, Unknown };
// The state of what `path` names, links followed; Unknown when something is
// there that cannot be opened or asked.
TLookedAt Identify(const std::wstring &path, TFileState &state);

// Swaps the flushed temporary file in for the file it replaces, as
// ReplaceFileW does. Wine's works on every file system Wine reaches, so the
// tests put one in its place that fails as other file systems make it fail.
using TFileSwapper = BOOL (*)(const wchar_t *replaced, const wchar_t *replacement);
extern TFileSwapper SwapInFile;

TFileResult WriteAll(HANDLE file, const std::uint8_t *data, std::size_t size);

// The file a save replaces, as one handle to it showed it.
struct TReplaced {
    std::wstring Path; // its final path: a link's target
    DWORD Attributes = 0;
    FILETIME Created{};
    DWORD Links = 1;
};
// Whether the existing file at `path` may be replaced, and what of it the
// replacement keeps (replacement_win32.cpp says why it shares only reading).
TFileResult LookAt(const std::wstring &path, TReplaced &replaced);

// The temporary file that a replacement of `target` fills, and its removal.
std::wstring TempNameBeside(const std::wstring &target);
void RemoveTemp(const std::wstring &temp);
// Makes `temp` anew (a leftover removed first) with `size` bytes from `data`,
// and the creation time `created` when given, flushed and closed. An Open
// failure says that it could not be made.
TFileResult WriteTempFile(const std::wstring &temp, const std::uint8_t *data, std::size_t size,
                          const FILETIME *created = nullptr);
// Puts the flushed copy `temp` in the place of `to`, a read-only one too; on
// failure `to` is as it was and `temp` gone.
TFileResult PutCopyInPlace(const std::wstring &temp, const std::wstring &to);

// Done when `path` names no file or another than `file`; a Stat failure when
// it names that one or when that cannot be told.
TFileResult NotTheFile(const std::wstring &path, const TFileState &file);

// Called right before a replacement takes the file's place, or before the
// first byte goes into a file written in place; a failure stops it there.
using TLastLook = std::function<TFileResult()>;
// ReplaceFileContent on the file the chosen name reaches.
TFileResult ReplaceReachedFile(const std::wstring &given, const std::uint8_t *bytes, std::size_t size,
                               const TLastLook &lastLook);
