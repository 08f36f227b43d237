#pragma once
// The components' calls on a save held open (platform/core/files/heldfile.h),
// for the write command, which needs to know how they failed: each gives the
// failure itself, and leaves its text in the component's ErrMsg as the
// component's own calls do. Not installed: a program built on the installed
// headers has no held file. Defined with each component, in zukfileio.cpp and
// zukbkup.cpp.

#include <cstdint>
#include <span>

#include "components/zukbkup.h"
#include "components/zukfileio.h"
#include "platform/core/files/heldfile.h"

struct THeldSave {
    // LoadFile, keeping the file open in `held`.
    static bool Load(TZukFileDump &dump, THeldFile &held);
    // SaveFile to that very file, in place, of only the bytes written since
    // the load: a Changed failure, nothing written, once another program has
    // written, replaced, renamed or removed it since.
    static TFileResult Save(TZukFileDump &dump, THeldFile &held);
    // BackUp, BackUpFileName given `content`, the file as read from
    // `original`, not a copy read again. A Stat failure when the backup is the
    // original itself or that cannot be told; an Open failure without an
    // error when there is no backup name.
    static TFileResult BackUp(TZukBackUpFile &backUp, THeldFile &original, std::span<const std::uint8_t> content);
};
