#pragma once
// What the Win32 file services share, and their seam for the tests.

#include <string>
#include <windows.h>

#include "platform/core/fileutil.h"

// The path as the system's wide-character calls take it: from the ANSI code
// page to UTF-16, and in the extended-length form ("\\?\C:\...") once it is
// too long for MAX_PATH, which Windows enforces unless long paths are enabled
// for the whole machine. Empty when the bytes are no text in that code page.
std::wstring WidePath(const AnsiString &path);
// The other way, for messages: "" when the code page cannot spell it.
AnsiString AnsiPath(const std::wstring &path);

// The final path of an open file, links and junctions resolved, as the system
// gives it ("\\?\C:\..."); empty when the system cannot name it.
std::wstring FinalPath(HANDLE file);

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
