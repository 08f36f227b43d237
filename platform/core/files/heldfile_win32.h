#pragma once
// What the held file keeps on Windows, and its steps there
// (heldfile_win32.cpp), whose end hands the public calls on to them.

#include <cstdint>
#include <string>

#include "platform/core/files/heldfile.h"

struct THeldFile::TOpen {
    void Open(const AnsiString &chosen);
    void ReadBuffer(void *buffer, std::int64_t count);
    TFileResult StillHolds(std::span<const std::uint8_t> content);
    TFileResult WriteChange(const TFileChange &change);
    TFileResult WriteCopy(const AnsiString &dest, std::span<const std::uint8_t> content);
    TFileResult Changed()
    {
        FChanged = true;
        return TFileFailure {TFileStep::Changed};
    }

    TFileHandle FFile;
    AnsiString FPath;
    TFileState FState;
    bool FWritable = false;
    bool FChanged = false;
    std::wstring FWriteTo; // where the patch goes: the file read, or its place in the virtual store
    bool FWriteToStore = false;
    std::uint32_t FAttributes = 0; // the file's, for its backup
};
