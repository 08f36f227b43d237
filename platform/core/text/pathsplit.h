#pragma once
// Splits a path into drive, directory, base name and extension, character by
// character in the ANSI code page, so that the second byte of a double-byte
// character (0x5C in "ソ") is never taken for a separator.

#include <string_view>

#include "platform/core/text/codepage.h"
#include "platform/core/sysutils.h"

// A part exists when it is not empty.
struct TPathParts {
    AnsiString Drive;       // "C:" when the second byte of the path is a colon
    AnsiString Dir;         // after the drive, up to and including the last separator
    AnsiString Name;        // the last component without its extension
    AnsiString Ext;         // from the last dot of the last component, the dot included
    bool Wildcards = false; // a "*" or "?" in the last component
};

// "*" and "?" are ordinary characters of a POSIX file name; only a Windows
// name cannot hold them.
#ifdef _WIN32
inline constexpr bool kWildcardsAreNameCharacters = false;
#else
inline constexpr bool kWildcardsAreNameCharacters = true;
#endif

// `path` as the system names the file: Windows drops the dots and blanks that
// end a name ("DATA1.ztv. " is DATA1.ztv), except in an extended-length
// ("\\?\") name, which it takes as it stands; POSIX keeps every byte.
std::string_view NameTheSystemUses(std::string_view path);

// Separators are "\" and "/". A last component of "." or ".." belongs to the
// directory. Nothing is cut: a part longer than the system allows names no
// file, and the call given it fails, where a cut one could name another's.
TPathParts SplitPath(std::string_view path, TCodePage cp = SystemCodePage());
