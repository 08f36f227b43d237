#pragma once
// What the held file keeps on POSIX, and its steps there (heldfile_posix.cpp),
// which makes it for NewOpen.

#include "platform/core/files/heldfile.h"
#include "platform/core/files/writelease_posix.h"

struct THeldFile::TSystemOpen final : THeldFile::TOpen {
    void Open(const AnsiString &path) override;
    void ReadBuffer(void *buffer, std::int64_t count) override;
    TFileResult StillHolds(std::span<const std::uint8_t> content) override;
    TFileResult WriteChange(const TFileChange &change) override;
    TFileResult WriteCopy(const AnsiString &dest, std::span<const std::uint8_t> content) override;
    // Whether the file is unchanged for sure without reading it: our write
    // lease, taken before it was read, never broken.
    bool LeaseUnbroken() const;
    // The file as it is now against what was read (see CompareWithRead).
    TFileResult Compare(const TFileChange &change);
    // Whether the chosen name, and the name its links lead to, still reach the held file.
    TFileResult StillNamed();

    AnsiString FTarget;  // the name the file has, the chosen one's links followed
    TFileState FFolder;  // the folder it lies in, for its backup's owner
    bool FLocal = false; // a file system of this machine's own (IsLocal)
    TWriteLease FLease;  // taken at the open
};
