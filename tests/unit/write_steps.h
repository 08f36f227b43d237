#pragma once
// The write command's file steps, as a player's write takes them: the reload,
// the backup, the patch and the save.

#include <cstdint>
#include <string>

#include "components/zukbkup.h"
#include "components/zukfileio.h"

// What the player is told; `backUp` is left as the backup step left it.
inline std::string WriteAsThePlayer(const std::string &save, TZukBackUpFile &backUp)
{
    TZukFileDump buffer;
    buffer.FileName = save;
    if (!buffer.LoadFile())
        return buffer.ErrMsg;
    backUp.OrgFileName = save;
    backUp.BackUpFileName = "";
    if (!backUp.BackUp())
        return backUp.ErrMsg;
    for (std::int32_t i = 0; i < 4; ++i)
        buffer.WriteByte(i < 3 ? 0xFF : 0xFD, i);
    return buffer.SaveFile() ? "データを書き換えました。" : buffer.ErrMsg;
}
