#pragma once
// The virtual store as the Win32 file services use it: a name chosen is
// resolved once to the file the game reaches by it, in the wide form the
// system's calls take at any length, and every step acts on that.

#include <string>

#include "platform/core/files/virtualstore.h"

struct TReachedFile {
    // For the wide calls, in the extended-length form where it is the store's
    // copy or past MAX_PATH; empty when the chosen name is no text in the ANSI
    // code page.
    std::wstring Path;
    // What messages call it: the name chosen, or the store's copy's name.
    AnsiString Shown;
    bool InStore = false;
};

// The file that the game would reach by the name `chosen`: its copy in the
// virtual store when there is one, whichever name of its folder was chosen
// (8.3, a link or junction, "\\?\", "\\.\"); for a write that the real file or
// its folder denies, that copy's place; otherwise `chosen` itself. Only looks:
// the copy's folders are made by MakeStoreFolders.
TReachedFile ReachedFile(const AnsiString &chosen, TFileAccess access);

// Where a file `dest` goes for a write beside the file `source`: when both
// names are in one folder, into the folder of the file that `source` reaches
// for a write (the backup beside the very save patched); otherwise as
// ReachedFile has it.
TReachedFile ReachedBeside(const AnsiString &source, const AnsiString &dest);
// The same, the file that `source` reaches for a write given.
TReachedFile ReachedBeside(const AnsiString &source, const TReachedFile &sourceWritten, const AnsiString &dest);

// Makes the folders of a store's copy that are missing, before it is written.
void MakeStoreFolders(const TReachedFile &file);
