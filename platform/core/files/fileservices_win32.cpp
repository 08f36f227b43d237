#include "platform/core/files/fileservices_win32.h"
#include "platform/core/files/fileidentity.h"

#include <cstdint>
#include <cwchar>

namespace {

// Length of the folder part, up to its last separator or the drive's colon
// (in UTF-16 every backslash is a separator).
std::wstring::size_type FolderLength(const std::wstring &path)
{
    const auto separator = path.find_last_of(L"\\/");
    if (separator != std::wstring::npos)
        return separator + 1;
    return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

} // namespace

// The name is fixed for each target, so that a file left behind by a run that
// was killed is taken over and removed by the next one. It starts with "~" as
// temporary files do here; a leading dot would hide it under Wine.
std::wstring TempNameBeside(const std::wstring &target)
{
    const auto folder = FolderLength(target);
    std::uint64_t hash = 14695981039346656037ull;
    for (auto i = folder; i < target.size(); ++i)
        hash = (hash ^ static_cast<std::uint16_t>(target[i])) * 1099511628211ull;
    wchar_t name[40];
    std::swprintf(name, 40, L"~pelnax-%016llx.tmp", static_cast<unsigned long long>(hash));
    return WithinReach(target.substr(0, folder) + name); // it may be longer than the target
}

void RemoveTemp(const std::wstring &temp)
{
    ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL); // a copy of a read-only file is read-only
    ::DeleteFileW(temp.c_str());
}

TFileResult WriteAll(HANDLE file, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        if (!::WriteFile(file, data, chunk, &n, nullptr))
            return FailureAt(TFileStep::Write);
        if (n == 0)
            return TFileFailure{TFileStep::Write, ERROR_WRITE_FAULT};
        data += n;
        size -= n;
    }
    return {};
}

TFileResult WriteTempFile(const std::wstring &temp, const std::uint8_t *data, std::size_t size,
                          const FILETIME *created)
{
    RemoveTemp(temp);
    TFileHandle out(
        ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.Valid())
        return FailureAt(TFileStep::Open);
    TFileResult written = WriteAll(out.Get(), data, size);
    if (written.Done() && created && !::SetFileTime(out.Get(), created, nullptr, nullptr))
        written = FailureAt(TFileStep::Carry);
    if (written.Done() && !::FlushFileBuffers(out.Get()))
        written = FailureAt(TFileStep::Sync);
    if (!out.Close() && written.Done())
        written = FailureAt(TFileStep::Close);
    return written;
}

// Done when `path` names no file or another than `file`; a Stat failure
// when it names that one or when that cannot be told.
TFileResult NotTheFile(const std::wstring &path, const TFileState &file)
{
    TFileState named;
    switch (Identify(path, named)) {
    case TLookedAt::Missing: return {};
    case TLookedAt::Found:
        if (!named.SameFile(file))
            return {};
        break;
    case TLookedAt::Unknown: return FailureAt(TFileStep::Stat);
    }
    return TFileFailure{TFileStep::Stat};
}

// Puts the flushed copy `temp` in the place of `to`, replacing a read-only
// one all the same, as a rename replaces it on POSIX: MoveFileExW would
// refuse it. On failure `to` is as it was and `temp` gone.
TFileResult PutCopyInPlace(const std::wstring &temp, const std::wstring &to)
{
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    const bool unprotected = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
        && ::SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (::MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    const TFileFailure failure = FailureAt(TFileStep::Rename);
    if (unprotected)
        ::SetFileAttributesW(to.c_str(), attributes);
    RemoveTemp(temp);
    return failure;
}
