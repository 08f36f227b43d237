#pragma once
// The floor: the write command's file work done with the fewest and best calls
// this platform has, and nothing else. One read, the backup written from the
// buffer read into a temporary file, flushed, renamed, its folder flushed, and
// the four bytes written in place and flushed, so that the difference to the
// program is the program. Beside it, what a whole-file safe replacement of
// the save costs, the design that writing four bytes replaces.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace floor_io {

struct TContent {
    std::unique_ptr<std::uint8_t[]> Bytes;
    std::size_t Size = 0;
};

// Copies `source` to a temporary file beside `dest` in the kernel, flushes it,
// renames it over `dest` and flushes the directory.
void Backup(const std::string &source, const std::string &dest);
// The whole file in `into`, which keeps its memory when the size is the same:
// nothing touches a new buffer before the read.
void Load(const std::string &path, TContent &into);
// Writes `content` to a temporary file beside `path` with its permission bits
// (those of `modeOf` when given: a backup not made yet has none), flushes it,
// renames it over `path` and flushes the directory.
void Save(const std::string &path, const TContent &content, const std::string &modeOf = "");

// Reload into the buffer the file was loaded into, backup from it, the four
// patched bytes written in place and flushed: what the write command does to a
// save it changes.
void PatchInPlace(const std::string &path, const std::string &backup, TContent &loaded);
// The same with the backup a kernel copy and the save replaced whole by a
// flushed copy renamed over it.
void ReplaceWhole(const std::string &path, const std::string &backup, TContent &loaded);

} // namespace floor_io
