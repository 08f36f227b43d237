#pragma once
// Paths as the Win32 calls take them, alone: the file services and the
// virtual store both build on these, and on nothing of each other's.

#include <string>
#include <windows.h>

#include "platform/core/sysutils.h"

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

// The path itself while it is short enough, else its extended-length form.
std::wstring WithinReach(const std::wstring &path);
// Whether anything is there by that name.
bool Exists(const std::wstring &path);
