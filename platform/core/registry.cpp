#include "platform/core/registry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/fileutil.h"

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

void FlushDirectory(const AnsiString &dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Configuration directories are private to their user. A directory made here
// is flushed into its parent, as the store's file is into it, so that a crash
// cannot take the store away with its directory.
bool MakeDirectories(const AnsiString &dir)
{
    for (auto slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const AnsiString part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) == 0)
            FlushDirectory(part.rfind('/') == 0 ? AnsiString("/") : part.substr(0, part.rfind('/')));
        else if (!IsDirectory(part))
            return false;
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
        const auto deadline = std::chrono::steady_clock::now() + 250ms;
        while (FHandle >= 0) {
            if (::flock(FHandle, LOCK_EX | LOCK_NB) == 0) {
                FHeld = true;
                return;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for(2ms);
        }
    }
    ~TStoreLock()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TStoreLock(const TStoreLock &) = delete;
    TStoreLock &operator=(const TStoreLock &) = delete;
    bool Held() const { return FHeld; }

private:
    int FHandle;
    bool FHeld = false;
};

// Far more than the utility ever writes: a larger file is no store of ours.
constexpr off_t kLargestStore = 64 << 20;

enum class TStoreState { Read, Missing, Unreadable, TooLarge };

// The whole file, or why not. A file we could not read is not one we may
// replace: only what was read whole can be judged damaged.
TStoreState ReadStore(const AnsiString &path, AnsiString &text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? TStoreState::Missing : TStoreState::Unreadable;
    struct stat st {};
    TStoreState state = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? TStoreState::Read : TStoreState::Unreadable;
    if (state == TStoreState::Read && st.st_size > kLargestStore)
        state = TStoreState::TooLarge;
    // Read straight into the text; one byte more than the size sees a file that grew.
    std::size_t filled = 0;
    if (state == TStoreState::Read) {
        text.reserve(static_cast<std::size_t>(st.st_size) + 4096); // room for the lines a write adds
        text.resize(static_cast<std::size_t>(st.st_size) + 1);
    }
    while (state == TStoreState::Read) {
        if (filled == text.size()) {
            if (text.size() > static_cast<std::size_t>(kLargestStore)) {
                state = TStoreState::TooLarge;
                break;
            }
            text.resize(std::min(text.size() * 2, static_cast<std::size_t>(kLargestStore) + 1));
        }
        const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            state = n == 0 ? TStoreState::Read : TStoreState::Unreadable;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    ::close(fd);
    return state;
}

// ---- The text format: REGEDIT4, one [ROOT\KEY] section per key, then its
// values as "Name"=DATA with DATA a "string", dword:0000012c or hex:01,02.

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

AnsiString Lowered(std::string_view s)
{
    AnsiString lowered(s);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
    return lowered;
}

// Key and value names, and the type names of data, compare without regard to
// ASCII case, as the registry's do. From the end, where sibling keys differ.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i] && Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool StartsWithName(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

// A line break in a name would end its line in the file.
bool HasControlBytes(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20; });
}

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

// As the run-time's trimming does: bytes up to 0x20 off both ends.
std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool AllHex(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return HexDigit(c) >= 0; });
}

// A key path below the root, without a leading backslash and with no empty part.
std::optional<AnsiString> KeyPath(std::string_view key)
{
    if (key.starts_with('\\'))
        key.remove_prefix(1);
    if (HasControlBytes(key) || key.starts_with('\\') || key.ends_with('\\')
        || key.find("\\\\") != std::string_view::npos)
        return std::nullopt;
    return AnsiString(key);
}

bool IsKeyOrBelow(std::string_view path, std::string_view key)
{
    return key.empty() || SameName(path, key)
        || (path.size() > key.size() && path[key.size()] == '\\' && SameName(path.substr(0, key.size()), key));
}

// Reads the quoted text that starts at `at`; \\ and \" stand for \ and ".
// Returns where the text ends, past its closing quote, or npos.
std::size_t ReadQuoted(std::string_view line, std::size_t at, AnsiString &text)
{
    if (at >= line.size() || line[at] != '"')
        return std::string_view::npos;
    for (++at; at < line.size(); ++at) {
        if (line[at] == '"')
            return at + 1;
        if (line[at] == '\\') {
            if (++at == line.size() || (line[at] != '\\' && line[at] != '"'))
                return std::string_view::npos;
        }
        text += line[at];
    }
    return std::string_view::npos;
}

AnsiString Quoted(std::string_view text)
{
    AnsiString out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::optional<std::int32_t> DwordOf(std::string_view data)
{
    constexpr std::string_view kDword = "dword:";
    if (!StartsWithName(data, kDword))
        return std::nullopt;
    const std::string_view digits = data.substr(kDword.size());
    if (!AllHex(digits) || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits)
        value = value * 16 + static_cast<std::uint32_t>(HexDigit(c));
    return static_cast<std::int32_t>(value); // negative values are stored as their two's complement
}

AnsiString DwordData(std::int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<std::uint32_t>(value));
    return text;
}

// hex:01,02 or hex(N):01,02 — bytes of a type that we keep but never read.
bool IsHexData(std::string_view data)
{
    const auto colon = data.find(':');
    if (!StartsWithName(data, "hex") || colon == std::string_view::npos)
        return false;
    const std::string_view type = data.substr(3, colon - 3);
    if (!type.empty() && !(type.front() == '(' && type.back() == ')' && AllHex(type.substr(1, type.size() - 2))))
        return false;
    const std::string_view bytes = data.substr(colon + 1);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        if (bytes.size() - at < 2 || !AllHex(bytes.substr(at, 2)))
            return false;
        if (at + 2 < bytes.size() && (bytes[at + 2] != ',' || at + 3 == bytes.size()))
            return false;
    }
    return true;
}

bool IsValidData(std::string_view data)
{
    AnsiString text;
    return (data.starts_with('"') && ReadQuoted(data, 0, text) == data.size()) || DwordOf(data) || IsHexData(data);
}

// Long binary data goes on over lines that end in a backslash.
bool GoesOn(std::string_view data)
{
    return StartsWithName(data, "hex") && data.ends_with('\\');
}

// A value line, "Name" = DATA or @ = DATA, blanks around the "=" allowed.
struct TValueLine {
    AnsiString Name; // empty for the key's default value
    std::string_view Data;
};

std::optional<TValueLine> ValueLine(std::string_view line)
{
    TValueLine value;
    std::size_t at = line.starts_with('@') ? 1 : ReadQuoted(line, 0, value.Name);
    if (at == std::string_view::npos)
        return std::nullopt;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    if (at == line.size() || line[at] != '=')
        return std::nullopt;
    value.Data = Trimmed(line.substr(at + 1));
    return value;
}

// One line of the file: its bytes up to the line break, and where the next begins.
struct TLine {
    std::string_view Text;
    std::size_t Next;
};

TLine LineAt(std::string_view text, std::size_t at)
{
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos)
        return {text.substr(at), text.size()};
    return {text.substr(at, lf - at), lf + 1};
}

bool EndsWithBlankLine(std::string_view text)
{
    if (!text.ends_with('\n'))
        return false;
    text.remove_suffix(1);
    return Trimmed(text.substr(text.rfind('\n') + 1)).empty(); // npos + 1 is the start
}

ERegistryException GetFailed(const AnsiString &name)
{
    return ERegistryException(FormatS("'%s' の取得に失敗しました", name));
}

} // namespace

// One key of a root's store file, read once when the key is opened: the file's
// text as it is, where the key's values stand in it, and the values written
// since, which go into the file together when the key is closed. Every line
// that those writes do not change stays as it was, byte for byte; a line that
// is not part of the format is kept and otherwise ignored.
class TStoreKey {
public:
    TStoreKey(HKEY root, AnsiString path)
        : FRoot(RootName(root)), FDirectory(StoreDirectory()), FFile(FDirectory + "/" + FRoot + ".reg"),
          FPath(std::move(path)), FSection(FRoot + (FPath.empty() ? "" : "\\" + FPath))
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
            if (!FLock->Held())
                return false;
        }
        FExists = FPath.empty(); // the root itself is always there
        switch (ReadStore(FFile, FText)) {
        case TStoreState::Unreadable: return false;
        case TStoreState::Missing: break;
        case TStoreState::TooLarge: FDamaged = true; break;
        case TStoreState::Read: FDamaged = !Parse(); break;
        }
        if (FDamaged || FText.empty()) {
            FText = AnsiString(kHeader) + "\n\n";
            Parse();
        }
        if (!FExists && !canCreate)
            return false;
        FCreate = !FExists;
        return true;
    }

    std::optional<AnsiString> Data(std::string_view name) const
    {
        for (const auto &[written, value] : FWrites)
            if (SameName(written, name))
                return DwordData(value);
        if (const auto spot = FValues.find(Lowered(name)); spot != FValues.end())
            return spot->second.Data;
        return std::nullopt;
    }

    void Write(const AnsiString &name, std::int32_t value)
    {
        for (auto &[written, staged] : FWrites)
            if (SameName(written, name)) {
                staged = value;
                return;
            }
        FWrites.emplace_back(name, value);
    }

    const AnsiString *FirstWritten() const { return FWrites.empty() ? nullptr : &FWrites.front().first; }

    // True when the file now holds the key and every value written, or when
    // there was nothing to write.
    bool Commit()
    {
        if (FWrites.empty() && !FCreate)
            return true;
        if (!FLock || !FLock->Held() || (FDamaged && !KeepDamagedFile()))
            return false;
        ApplyWrites();
        try {
            ReplaceTextFile(FFile, FText);
        } catch (const Exception &) {
            return false;
        }
        return true;
    }

private:
    struct TValueSpot {
        std::size_t Begin, End; // the data's bytes in the file, over all its lines
        AnsiString Data;        // its lines joined
    };

    // Reads the file's text; false when it is no registry export at all. Only
    // this key's values are taken; a section names it when its path matches,
    // and the key exists when a section names it or a key below it.
    bool Parse()
    {
        const std::string_view text = FText;
        std::size_t at = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
        bool headed = false, inKey = false;
        while (at < text.size()) {
            TLine line = LineAt(text, at);
            at = line.Next;
            const std::string_view content = Trimmed(line.Text);
            if (!headed) {
                if (content.empty())
                    continue;
                if (content != kHeader)
                    return false;
                headed = true;
                FLineBreak = line.Text.ends_with('\r') ? "\r\n" : "\n";
                continue;
            }
            if (content.empty() || content.front() == ';')
                continue;
            if (content.front() == '[') {
                inKey = IsThisKey(content);
                if (inKey)
                    KeyEndsWith(line, false);
                continue;
            }
            if (!inKey && !content.ends_with('\\'))
                continue; // another key's value, in one line
            std::optional<TValueLine> value = ValueLine(content);
            if (!value)
                continue;
            AnsiString data(value->Data);
            std::size_t end = static_cast<std::size_t>(value->Data.data() - text.data()) + value->Data.size();
            // Each line that ends in a backslash goes on into the next; data
            // that would go on into a blank line or past the end is spoilt.
            bool goesOn = GoesOn(data);
            while (goesOn && at < text.size()) {
                const TLine next = LineAt(text, at);
                const std::string_view more = Trimmed(next.Text);
                if (more.empty())
                    break;
                data.pop_back();
                data += more;
                line = next;
                at = next.Next;
                end = static_cast<std::size_t>(more.data() - text.data()) + more.size();
                goesOn = more.ends_with('\\');
            }
            if (inKey) {
                const auto begin = static_cast<std::size_t>(value->Data.data() - text.data());
                FValues.insert_or_assign(Lowered(value->Name), TValueSpot{begin, end, std::move(data)});
                KeyEndsWith(line, goesOn);
            }
        }
        return headed;
    }

    // A section header: whether it names this key, and whether it shows that
    // the key exists. Sections of other roots, deletions ([-...]) and headers
    // we cannot read name no key of ours.
    bool IsThisKey(std::string_view header)
    {
        if (!header.ends_with(']'))
            return false;
        const std::string_view inner = header.substr(1, header.size() - 2);
        // Only a section whose name starts with this key's can name it or a key below it.
        if (!StartsWithName(inner, FSection) || !IsKeyOrBelow(inner, FRoot))
            return false;
        const auto path = KeyPath(inner.substr(FRoot.size()));
        if (!path || (path->empty() && inner.size() > FRoot.size()))
            return false;
        FExists = FExists || IsKeyOrBelow(*path, FPath);
        return SameName(*path, FPath);
    }

    // New values of the key go after its last line: on a line of their own,
    // and, after data that would go on into them, past a blank line.
    void KeyEndsWith(const TLine &line, bool goesOn)
    {
        FKeyEnd = line.Next;
        FKeyEndBreak.clear();
        if (line.Next == FText.size() && !FText.ends_with('\n'))
            FKeyEndBreak += FLineBreak;
        if (goesOn)
            FKeyEndBreak += FLineBreak;
    }

    // The text is edited where it stands, from its end, so that each edit
    // leaves the places of those before it as they were.
    void ApplyWrites()
    {
        struct TEdit {
            std::size_t Begin, End;
            AnsiString Text;
        };
        std::vector<TEdit> edits;
        AnsiString added;
        for (const auto &[name, value] : FWrites) {
            if (const auto spot = FValues.find(Lowered(name)); spot != FValues.end())
                edits.push_back({spot->second.Begin, spot->second.End, DwordData(value)});
            else
                added += (name.empty() ? AnsiString("@") : Quoted(name)) + "=" + DwordData(value) + FLineBreak;
        }
        if (FKeyEnd) {
            if (!added.empty())
                edits.push_back({*FKeyEnd, *FKeyEnd, FKeyEndBreak + added});
        } else {
            // A new key at the end, set off by a blank line, as the registry writes it.
            AnsiString section = FText.ends_with('\n') ? "" : FLineBreak;
            if (!EndsWithBlankLine(FText))
                section += FLineBreak;
            section += "[" + FSection + "]" + FLineBreak + added + FLineBreak;
            edits.push_back({FText.size(), FText.size(), std::move(section)});
        }
        // Of two edits at one place (data that ends the file, then the key's
        // new lines) the one made first stays first.
        std::stable_sort(edits.begin(), edits.end(), [](const TEdit &a, const TEdit &b) { return a.Begin < b.Begin; });
        for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit)
            FText.replace(edit->Begin, edit->End - edit->Begin, edit->Text);
    }

    // Before the first write replaces a damaged file, a copy of it goes beside
    // it under a name of its own, never over one kept before.
    bool KeepDamagedFile() const
    {
        for (int copy = 0; copy < 1000; ++copy) {
            const AnsiString kept = FFile + ".damaged" + (copy ? "." + std::to_string(copy) : "");
            struct stat st {};
            if (::lstat(kept.c_str(), &st) == 0)
                continue;
            return errno == ENOENT && CopyFileReplacing(FFile, kept);
        }
        return false;
    }

    const AnsiString FRoot;
    const AnsiString FDirectory;
    const AnsiString FFile;
    const AnsiString FPath;
    const AnsiString FSection; // ROOT\PATH, as the key's section header names it
    std::optional<TStoreLock> FLock; // held from opening to closing when the key may be written
    AnsiString FText;
    std::string FLineBreak = "\n"; // as the file's header line ends
    bool FDamaged = false;
    bool FExists = false;
    bool FCreate = false;
    std::unordered_map<AnsiString, TValueSpot> FValues; // by lower-case name
    std::optional<std::size_t> FKeyEnd;
    AnsiString FKeyEndBreak; // what goes before values added at FKeyEnd
    std::vector<std::pair<AnsiString, std::int32_t>> FWrites; // in the order first written
};

bool TRegistry::OpenKey(const AnsiString &key, bool canCreate)
{
    CloseKey();
    const auto path = KeyPath(key);
    if (!path)
        return false;
    auto opened = std::make_shared<TStoreKey>(RootKey, *path);
    if (!opened->Open(canCreate))
        return false;
    FCurrentKey = std::move(opened);
    return true;
}

// A key made without a value written fails silently: there is no value to name.
void TRegistry::CloseKey()
{
    const std::shared_ptr<TStoreKey> closing = std::exchange(FCurrentKey, nullptr);
    if (closing && !closing->Commit() && closing->FirstWritten())
        throw ERegistryException(FormatS("'%s' の設定に失敗しました", *closing->FirstWritten()));
}

std::int32_t TRegistry::ReadInteger(const AnsiString &name)
{
    const std::optional<AnsiString> data = FCurrentKey ? FCurrentKey->Data(name) : std::nullopt;
    if (!data)
        throw GetFailed(name);
    if (const auto value = DwordOf(*data))
        return *value;
    if (IsValidData(*data))
        throw ERegistryException(FormatS("'%s' のﾃﾞｰﾀ型が不正です", name));
    throw GetFailed(name); // its line is spoilt
}

void TRegistry::WriteInteger(const AnsiString &name, std::int32_t value)
{
    if (!FCurrentKey || HasControlBytes(name))
        throw ERegistryException(FormatS("'%s' の設定に失敗しました", name));
    FCurrentKey->Write(name, value);
}
