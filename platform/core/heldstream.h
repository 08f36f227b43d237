#pragma once
// The memory stream loaded from and saved to a file held open
// (files/heldfile.h): the write command's way, which programs built on the
// installed headers have no use for. Defined beside the stream, in classes.cpp.

#include "platform/core/files/filehandle.h"
#include "platform/core/sysutils.h"

class TMemoryStream;
class THeldFile;

struct THeldStream {
    // LoadFromFile, with `file` opened from `fileName` and left open.
    static void Load(TMemoryStream &stream, const AnsiString &fileName, THeldFile &file);
    // Writes to `file`, in place, only the bytes written since it was loaded,
    // and only while it still holds what was loaded: else the step that
    // failed (Changed when another program changed it; Write when the buffer
    // was resized since, for it no longer says which of its bytes changed).
    static TFileResult Save(TMemoryStream &stream, THeldFile &file);
};
