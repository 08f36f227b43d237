#pragma once
// The write as a player's write runs it: the load command's load, then the
// write button's command with ＣＧモード ticked.

#include <string>

#include "commands/writecommand.h"

// What the player is told; `backUp` is left as the command left it.
inline std::string WriteAsThePlayer(const std::string &save, TZukBackUpFile &backUp)
{
    TZukFileDump buffer;
    buffer.FileName = save;
    if (!buffer.LoadFile())
        return buffer.ErrMsg;
    return ShownText(RunWriteCommand(save, kCgModeWrites, buffer, backUp));
}
