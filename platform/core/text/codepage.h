#pragma once
// The ANSI code page that paths and texts are encoded in, and how wide each
// character is in it, so that the second byte of a double-byte character is
// never taken for a separator.

#include <cstddef>
#include <string_view>

enum class TCodePage { Utf8, ShiftJis };

// The process's ANSI code page: UTF-8 on POSIX; on Windows the one the
// system runs in (Shift-JIS on a Japanese Windows).
TCodePage SystemCodePage();

bool IsLeadByte(TCodePage cp, unsigned char b);

// Bytes of the character starting at `pos` (1 for a stray or truncated byte,
// never past the end of `s`).
std::size_t CharLength(TCodePage cp, std::string_view s, std::size_t pos);
