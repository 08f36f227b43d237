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
enum class FileAccess { Read, Write };

// The file that the game would reach by the name `path`: its copy in the
// virtual store when there is one; for a write that the real file or its
// folder denies, that copy's place (its folders made); otherwise `path`.
AnsiString VirtualisedPath(const AnsiString &path, FileAccess access);

// Where the virtual store is: %LOCALAPPDATA%\VirtualStore, unless a test
// puts another folder in its place.
using TFolderLookup = AnsiString (*)();
extern TFolderLookup VirtualStoreRoot;

// Whether this user may not write the existing file `path`, or create it when
// it does not exist. Windows denies a standard user both below Program Files;
// Wine runs as a user who may write everywhere, so a test may put its own
// judge in this one's place.
using TWriteProbe = bool (*)(const AnsiString &path);
extern TWriteProbe WriteDenied;
#endif
