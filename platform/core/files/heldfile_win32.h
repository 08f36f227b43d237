#pragma once
// What the held file keeps on Windows, and its steps there
// (heldfile_win32.cpp), which makes it for NewOpen.

#include <cstdint>
#include <string>

#include "platform/core/files/heldfile.h"

struct THeldFile::TSystemOpen final : THeldFile::TOpen {
    void Open(const AnsiString &chosen) override;
    void ReadBuffer(void *buffer, std::int64_t count) override;
    TFileResult StillHolds(std::span<const std::uint8_t> content) override;
    TFileResult WriteChange(const TFileChange &change) override;
    TFileResult WriteCopy(const AnsiString &dest, std::span<const std::uint8_t> content) override;

    std::wstring FWriteTo; // where the patch goes: the file read, or its place in the virtual store
    bool FWriteToStore = false;
    std::uint32_t FAttributes = 0; // the file's, for its backup
};
