#pragma once
// A file's identity: which file a name or an open file is, told by what the
// system keeps of it, never by a name.

#include <cstdint>

#include "platform/core/sysutils.h"

// Whether both paths name one file (on POSIX the same device and inode, on
// Windows the same volume and file index), links followed; false when either
// cannot be looked at.
bool SameFile(const AnsiString &a, const AnsiString &b);

// What an open file is, and what changes when anyone writes it: on POSIX its
// device and inode, its size and its modification and change times in
// nanoseconds; on Windows its volume serial number, file index, size and last
// write time (Changed unused).
struct TFileState {
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    std::int64_t Size = 0;
    std::int64_t Modified = 0;
    std::int64_t Changed = 0;
    bool SameFile(const TFileState &other) const { return Volume == other.Volume && Index == other.Index; }
    bool operator==(const TFileState &) const = default;
};
