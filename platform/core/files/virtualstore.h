#pragma once
// Windows' file virtualisation, as it works for an old 32-bit program without
// a manifest, such as the game: for a standard user, whatever it writes below
// Program Files or the Windows folder lands in the user's virtual store,
// %LOCALAPPDATA%\VirtualStore\<the path without its drive>, and that copy is
// what it reads from then on. pelnax is a program of today, which Windows
// does not virtualise: its file services ask here, so that they reach the
// file the game reaches.

#include "platform/core/sysutils.h"

// The folder of the user's virtual store that stands for `folder`, when Windows
// virtualises that folder and the store has it; "" otherwise (always, on
// systems without a virtual store).
AnsiString VirtualStoreTwin(const AnsiString &folder);

#ifdef _WIN32
#include <string>

enum class TFileAccess { Read, Write };

// Where the virtual store is: %LOCALAPPDATA%\VirtualStore, unless a test
// puts another folder in its place.
using TFolderLookup = std::wstring (*)();
extern TFolderLookup VirtualStoreRoot;
#endif
