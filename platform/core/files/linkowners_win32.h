#pragma once
// Links judged by their owners. An elevated copy meets the junctions and
// symbolic links that a standard user may make; following one for writing
// must give no more than its owner already had.

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

#include "platform/core/files/filehandle.h"
#include "platform/core/files/fileidentity.h"

// An owner, as the bytes of its SID; empty when it could not be asked.
using TOwner = std::vector<std::uint8_t>;
TOwner OwnerOf(HANDLE file);

// Following a link gives no more than its owner had when the link is ours
// (our token's user, or the owner it gives what we make), the system's or
// the administrators', or when its owner also owns what it leads to: the
// file, or for a file still to be made, the folder it goes into.
bool MayFollow(const TOwner &link, const TOwner &reached);

// A name as the system shows it, not followed: a link (a junction, a
// symbolic link, any reparse point that stands for another name) with its
// owner and, where it says, the full name it leads to; something else; or
// nothing.
struct TNameLook {
    enum class TKind { Missing, Plain, Link, Unknown };
    TKind Kind = TKind::Unknown;
    TOwner Owner;
    std::wstring Target;
};
// Wine makes no link and shows the host's as the files they lead to, so the
// tests put a looker in this one's place that shows a link where they
// planted one of the host's.
using TNameLooker = TNameLook (*)(const std::wstring &path);
extern TNameLooker LookAtName;

// Done when every link on the way to `path`, its last name included, may be
// followed for writing; an Open failure (ERROR_ACCESS_DENIED) when one may
// not, a Stat failure when a look cannot be made.
TFileResult JudgeLinks(const std::wstring &path);

// The folder that `path` goes into, held open without letting it be renamed
// or removed, which on NTFS keeps every folder above it where it is too,
// once every link on the way to `path` was judged and the folder's name was
// found to lead to the folder held. `Path` is its final path, where the
// system can name it: a write through it reaches the folder by names that no
// link can change meanwhile.
struct THeldFolder {
    TFileHandle Handle;
    std::wstring Path;
};
TFileResult HoldFolderOf(const std::wstring &path, THeldFolder &folder);
