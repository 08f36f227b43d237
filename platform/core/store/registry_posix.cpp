#include "platform/core/store/registry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/core/files/filehandle.h"
#include "platform/core/files/copy.h"
#include "platform/core/store/textfile_posix.h"
#include "platform/core/files/fileservices_posix.h"
#include "platform/core/store/registry_text.h"

namespace {

// ---- Where the store lives

const char *RootName(HKEY root)
{
    return root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

AnsiString StoreDirectory()
{
    AnsiString config;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd *user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : "";
        }
        config = AnsiString(home) + "/.config";
    }
    return config + "/pelnax";
}

bool IsDirectory(const AnsiString &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory made in `parent` goes to the parent's owner (a first run with
// sudo -E makes the player's), and is flushed into it.
bool Settle(const AnsiString &parent, const AnsiString &made)
{
    const TFileHandle above(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!above.Valid())
        return ::geteuid() != 0; // the flush is lost, and the folder is ours
    const TFileHandle folder(::openat(above.Get(), made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid() || !GiveFolderOwner(above.Get(), folder.Get()))
        return false;
    ::fsync(above.Get());
    return true;
}

// Configuration directories are private to their user. A directory made here
// is flushed into its parent, as the store's file is into it, so that a crash
// cannot take the store away with its directory.
bool MakeDirectories(const AnsiString &dir)
{
    for (auto slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const AnsiString part = dir.substr(0, slash);
        const auto cut = part.rfind('/');
        if (::mkdir(part.c_str(), 0700) == 0) {
            if (!Settle(cut == 0 ? AnsiString("/") : part.substr(0, cut), part.substr(cut + 1)))
                return false;
        } else if (!IsDirectory(part)) {
            return false;
        }
        if (slash == AnsiString::npos)
            return true;
    }
}

// Keeps other writers of the store out from our reading the file to our
// replacing it. The lock is on the directory, which outlives the files that
// the writes rename into it. Only one copy of pelnax runs, so the lock guards
// against another program or machine sharing the store; the window's thread
// waits for it, so only for a moment. Where the file system cannot lock at
// all, the store is not locked, and nothing is written.
class TStoreLock {
public:
    explicit TStoreLock(const AnsiString &dir) : FHandle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        using namespace std::chrono_literals;
        if (!FHandle.Valid()) {
            FLocked = FailureAt(TFileStep::Open);
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + 250ms;
        while (::flock(FHandle.Get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                FLocked = FailureAt(TFileStep::Lock);
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
    }
    // Done while the lock is held.
    const TFileResult &Locked() const { return FLocked; }

private:
    TFileHandle FHandle;
    TFileResult FLocked;
};

// Far more than the utility ever writes: a larger file is no store of ours.
constexpr off_t kLargestStore = 64 << 20;
// What ReadStore says of a store that is not there, and of one too large to be ours.
constexpr TFileFailure kNoStore{TFileStep::Open, ENOENT}, kTooLarge{TFileStep::Read, EFBIG};

// The whole file, or the step that failed. A file we could not read is not
// one we may replace: only what was read whole can be judged damaged.
TFileResult ReadStore(const AnsiString &path, AnsiString &text)
{
    const TFileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.Valid())
        return FailureAt(TFileStep::Open);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        return FailureAt(TFileStep::Stat);
    if (!S_ISREG(st.st_mode))
        return TFileFailure{TFileStep::Stat};
    if (st.st_size > kLargestStore)
        return kTooLarge;
    // Read straight into the text; one byte more than the size sees a file that grew.
    text.reserve(static_cast<std::size_t>(st.st_size) + 4096); // room for the lines a write adds
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() > static_cast<std::size_t>(kLargestStore))
                return kTooLarge;
            text.resize(std::min(text.size() * 2, static_cast<std::size_t>(kLargestStore) + 1));
        }
        const ssize_t n = ::read(file.Get(), text.data() + filled, text.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FailureAt(TFileStep::Read);
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    return {};
}

// A rewrite in place may leave blank bytes after the text: the line ends of
// a shorter text whose cut failed, the zeros of room taken for a longer text
// that never came. They go, but for the text's own line break and one blank
// line, so that the next write is shorter than the file and cuts it.
void DropPadding(AnsiString &text)
{
    constexpr std::string_view kPadding("\n\0", 2);
    std::size_t end = text.find_last_not_of(kPadding);
    if (end++ == AnsiString::npos)
        return;
    // After a "\r" one line end completes a blank line or the last line's break.
    for (int kept = text[end - 1] == '\r' ? 1 : 2; kept > 0 && end < text.size() && text[end] == '\n'; --kept)
        ++end;
    text.resize(end);
}

// Before the first write replaces a damaged file, a copy of it goes beside it
// under a name of its own, never over one kept before.
void KeepDamagedFile(const AnsiString &file)
{
    for (int copy = 0; copy < 1000; ++copy) {
        AnsiString kept = file + ".damaged";
        if (copy)
            kept.append(".").append(std::to_string(copy));
        struct stat st {};
        if (::lstat(kept.c_str(), &st) == 0)
            continue;
        if (errno == ENOENT && CopyFileReplacing(file, kept))
            return;
        throw EFCreateError(kept);
    }
    throw EFCreateError(file + ".damaged");
}

} // namespace

// One key of a root's store file, read once when the key is opened, with the
// values written since, which go into the file together when it is closed.
class TStoreKey {
public:
    TStoreKey(HKEY root, const AnsiString &path)
        : FRoot(RootName(root)), FDirectory(StoreDirectory()), FFile(FDirectory + "/" + FRoot + ".reg"), FPath(path)
    {
    }

    // False when the key does not exist and may not be made, or when the store
    // cannot be read; to make it, the store must be ours to write.
    bool Open(bool canCreate)
    {
        if (canCreate) {
            if (!MakeDirectories(FDirectory))
                return false;
            FLock.emplace(FDirectory);
            if (!FLock->Locked().Done())
                return false;
        }
        AnsiString text;
        if (const TFileResult read = ReadStore(FFile, text); !read.Done()) {
            if (read.Failure() == kNoStore)
                text = EmptyStoreText();
            else if (read.Failure() == kTooLarge)
                FDamaged = true;
            else
                return false;
        } else {
            DropPadding(text);
        }
        if (!FDamaged) {
            FText.emplace(std::move(text), FRoot, FPath);
            FDamaged = !FText->IsExport();
        }
        if (FDamaged)
            FText.emplace(EmptyStoreText(), FRoot, FPath);
        if (!FText->KeyExists() && !canCreate)
            return false;
        FCreate = !FText->KeyExists();
        return true;
    }

    // A read finds the value written since opening first, then the file's data.
    std::optional<std::int32_t> Staged(std::string_view name) const
    {
        const std::int32_t *value = FWrites.Find(name);
        return value ? std::optional<std::int32_t>(*value) : std::nullopt;
    }
    const AnsiString *StagedText(std::string_view name) const { return FWrites.FindText(name); }
    // A value written since opening, of either type, hides the file's data.
    bool IsStaged(std::string_view name) const { return FWrites.Find(name) || FWrites.FindText(name); }
    std::optional<AnsiString> Data(std::string_view name) const { return FText->Data(name); }

    void Write(const AnsiString &name, std::int32_t value) { FWrites.Set(name, value); }
    void WriteText(const AnsiString &name, const AnsiString &text) { FWrites.SetText(name, text); }

    // Writes the file with the key and every value written, when there is any.
    // A failure raises "'NAME' の設定に失敗しました" for the first value
    // written, with what failed nested in it; a key made without a value
    // raises what failed itself.
    void Commit()
    {
        if (FWrites.Empty() && !FCreate)
            return;
        if (!FLock)
            throw ERegistryException::SetFailed(FWrites.FirstName()); // opened for reading only
        try {
            if (FDamaged)
                KeepDamagedFile(FFile);
            const AnsiString text = std::move(*FText).Written(FWrites);
            FText.reset();
            ReplaceTextFile(FFile, text);
        } catch (const Exception &) {
            if (FWrites.Empty())
                throw;
            std::throw_with_nested(ERegistryException::SetFailed(FWrites.FirstName()));
        }
    }

private:
    const AnsiString FRoot;
    const AnsiString FDirectory;
    const AnsiString FFile;
    const AnsiString FPath;
    std::optional<TStoreLock> FLock; // held from opening to closing when the key may be written
    std::optional<TKeyText> FText;
    bool FDamaged = false;
    bool FCreate = false;
    TValueWrites FWrites;
};

TRegistry::TRegistry() = default;

TRegistry::~TRegistry()
{
    try {
        CloseKey();
    } catch (const Exception &) {
    }
}

bool TRegistry::OpenKey(const AnsiString &key, bool canCreate)
{
    CloseKey();
    const auto path = KeyPath(key);
    if (!path)
        return false;
    auto opened = std::make_unique<TStoreKey>(RootKey, *path);
    if (!opened->Open(canCreate))
        return false;
    FCurrentKey = std::move(opened);
    return true;
}

void TRegistry::CloseKey()
{
    if (const std::unique_ptr<TStoreKey> closing = std::move(FCurrentKey))
        closing->Commit();
}

std::int32_t TRegistry::ReadInteger(const AnsiString &name)
{
    if (!FCurrentKey)
        throw ERegistryException::GetFailed(name);
    if (const auto staged = FCurrentKey->Staged(name))
        return *staged;
    if (FCurrentKey->IsStaged(name))
        throw ERegistryException::WrongType(name); // a text written since opening
    const std::optional<AnsiString> data = FCurrentKey->Data(name);
    if (!data)
        throw ERegistryException::GetFailed(name);
    if (const auto value = DwordOf(*data))
        return *value;
    if (IsValidData(*data))
        throw ERegistryException::WrongType(name);
    throw ERegistryException::GetFailed(name); // its line is spoilt
}

void TRegistry::WriteInteger(const AnsiString &name, std::int32_t value)
{
    if (!FCurrentKey || HasControlBytes(name))
        throw ERegistryException::SetFailed(name);
    FCurrentKey->Write(name, value);
}

AnsiString TRegistry::ReadString(const AnsiString &name)
{
    if (!FCurrentKey)
        throw ERegistryException::GetFailed(name);
    if (const AnsiString *staged = FCurrentKey->StagedText(name))
        return *staged;
    if (FCurrentKey->IsStaged(name))
        throw ERegistryException::WrongType(name); // a double word written since opening
    const std::optional<AnsiString> data = FCurrentKey->Data(name);
    if (!data)
        throw ERegistryException::GetFailed(name);
    if (auto text = TextOf(*data))
        return std::move(*text);
    if (IsValidData(*data))
        throw ERegistryException::WrongType(name);
    throw ERegistryException::GetFailed(name); // its line is spoilt
}

void TRegistry::WriteString(const AnsiString &name, const AnsiString &value)
{
    if (!FCurrentKey || HasControlBytes(name) || value.find_first_of("\r\n") != AnsiString::npos)
        throw ERegistryException::SetFailed(name);
    FCurrentKey->WriteText(name, value);
}
