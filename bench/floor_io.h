#pragma once
// The floor: the write command's file work done with the fewest and best calls
// this platform has, and nothing else. One read, one kernel copy for the backup,
// one write, and the same flushes and renames as the program's own file layer,
// so that the difference to the program is the program.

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
// Writes `content` to a temporary file beside `path` with its permission bits,
// flushes it, renames it over `path` and flushes the directory.
void Save(const std::string &path, const TContent &content);

// Reload into the buffer the file was loaded into, backup, the four patched
// bytes, save: what the write command does to a save it changes.
void WriteCommand(const std::string &path, const std::string &backup, TContent &loaded);

} // namespace floor_io
