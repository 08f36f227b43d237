#include "platform/core/registry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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

// Configuration directories are private to their user.
bool MakeDirectories(const AnsiString &dir)
{
    for (auto slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const AnsiString part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && !IsDirectory(part))
            return false;
        if (slash == AnsiString::npos)
            return true;
    }
}

// Keeps other writers of the store out between our reading the file and our
// replacing it. The lock is on the directory, which outlives the files that
// the writes rename into it. It is a courtesy among writers: when it cannot be
// had soon, the write goes ahead rather than keep the window from closing.
class TDirectoryLock {
public:
    explicit TDirectoryLock(const AnsiString &dir)
        : FHandle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        using namespace std::chrono_literals;
        for (int attempt = 0; FHandle >= 0 && attempt < 200; ++attempt) {
            if (::flock(FHandle, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
                return;
            std::this_thread::sleep_for(10ms);
        }
    }
    ~TDirectoryLock()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TDirectoryLock(const TDirectoryLock &) = delete;
    TDirectoryLock &operator=(const TDirectoryLock &) = delete;

private:
    int FHandle;
};

// ---- The text format: REGEDIT4, one [ROOT\KEY] section per key, then its
// values as "Name"=DATA with DATA a "string", dword:0000012c or hex:01,02.

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kDwordPrefix = "dword:";

// Key and value names compare without regard to ASCII case, as the registry's do.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A line break in a name would end its line in the file.
bool HasControlBytes(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20)
            return true;
    return false;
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
    for (char c : s)
        if (HexDigit(c) < 0)
            return false;
    return !s.empty();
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
    return SameName(path, key)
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
    if (!data.starts_with(kDwordPrefix))
        return std::nullopt;
    const std::string_view digits = data.substr(kDwordPrefix.size());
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
    std::snprintf(text, sizeof text, "%08x", static_cast<std::uint32_t>(value));
    return AnsiString(kDwordPrefix) + text;
}

// hex:01,02 or hex(N):01,02 — bytes of a type that we keep but never read.
bool IsHexData(std::string_view data)
{
    const auto colon = data.find(':');
    if (!data.starts_with("hex") || colon == std::string_view::npos)
        return false;
    const std::string_view type = data.substr(3, colon - 3);
    if (!type.empty() && !(type.front() == '(' && type.back() == ')' && AllHex(type.substr(1, type.size() - 2))))
        return false;
    const std::string_view bytes = data.substr(colon + 1);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        if (!AllHex(bytes.substr(at, 2)) || bytes.substr(at, 2).size() != 2)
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

struct TValue {
    AnsiString Name; // empty for the key's default value, written @
    AnsiString Data; // as it stands after the '=' in the file
};

struct TKey {
    AnsiString Path;
    std::vector<TValue> Values;
};

// The store of one root key as its file holds it: the keys in file order, each
// with its values. Data of types we do not read is kept exactly as written.
class TStore {
public:
    explicit TStore(HKEY root)
        : FRoot(RootName(root)), FDirectory(StoreDirectory()), FPath(FDirectory + "/" + FRoot + ".reg")
    {
    }

    // A missing file is an empty store. A file that cannot be read or parsed
    // reads as empty too, and is kept aside by the next write.
    void Load()
    {
        FKeys.clear();
        FDamaged = false;
        const int fd = ::open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            FDamaged = errno != ENOENT;
            return;
        }
        AnsiString text;
        struct stat st {};
        bool readAll = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        for (char buffer[8192]; readAll;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                readAll = n == 0;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        if (!readAll || !Parse(text)) {
            FKeys.clear();
            FDamaged = true;
        }
    }

    // Loads the file as it is now, applies `change` and writes the result back,
    // all under the store's lock. False when the file could not be written.
    template <class Change>
    bool Modify(Change change)
    {
        if (!MakeDirectories(FDirectory))
            return false;
        const TDirectoryLock lock(FDirectory);
        Load();
        change();
        try {
            if (FDamaged && !CopyFileReplacing(FPath, FPath + ".damaged"))
                return false; // never replace what the user might still want back
            const AnsiString text = Text();
            ReplaceFileContent(FPath, text.data(), text.size());
        } catch (const Exception &) {
            return false;
        }
        return true;
    }

    // A key exists when it has a section or lies above a key that has one.
    bool HasKey(std::string_view path) const
    {
        if (path.empty())
            return true;
        for (const TKey &key : FKeys)
            if (IsKeyOrBelow(key.Path, path))
                return true;
        return false;
    }

    void CreateKey(const AnsiString &path)
    {
        if (!HasKey(path))
            FKeys.push_back({path, {}});
    }

    const AnsiString *Data(std::string_view path, std::string_view name) const
    {
        for (const TKey &key : FKeys)
            if (SameName(key.Path, path))
                for (const TValue &value : key.Values)
                    if (SameName(value.Name, name))
                        return &value.Data;
        return nullptr;
    }

    void SetData(const AnsiString &path, const AnsiString &name, const AnsiString &data)
    {
        SetValue(FKeys[KeyIndex(path)], name, data);
    }

private:
    // The key's section, added at the end when it has none yet.
    std::size_t KeyIndex(const AnsiString &path)
    {
        for (std::size_t i = 0; i < FKeys.size(); ++i)
            if (SameName(FKeys[i].Path, path))
                return i;
        FKeys.push_back({path, {}});
        return FKeys.size() - 1;
    }

    static void SetValue(TKey &key, const AnsiString &name, const AnsiString &data)
    {
        for (TValue &value : key.Values)
            if (SameName(value.Name, name)) {
                value.Data = data;
                return;
            }
        key.Values.push_back({name, data});
    }

    // Keys of another root in this root's file make it damaged, like any
    // line that is not part of the format. Comments (;) are read past.
    bool Parse(std::string_view text)
    {
        std::vector<AnsiString> lines;
        for (std::size_t start = 0; start <= text.size();) {
            const auto end = std::min(text.find('\n', start), text.size());
            lines.push_back(Trim(text.substr(start, end - start)));
            start = end + 1;
        }
        if (lines.front() != kHeader)
            return false;
        std::optional<std::size_t> current;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const AnsiString &line = lines[i];
            if (line.empty() || line.front() == ';')
                continue;
            if (line.front() == '[') {
                const std::string_view inner = std::string_view(line).substr(1, line.size() - 2);
                if (line.back() != ']' || !IsKeyOrBelow(inner, FRoot))
                    return false;
                const auto path = KeyPath(inner.substr(FRoot.size()));
                if (!path || (path->empty() && inner.size() > FRoot.size()))
                    return false;
                current = KeyIndex(*path);
                continue;
            }
            AnsiString name;
            const std::size_t equals = line.front() == '@' ? 1 : ReadQuoted(line, 0, name);
            if (!current || equals >= line.size() || line[equals] != '=')
                return false;
            AnsiString data = line.substr(equals + 1);
            // Long binary data goes on over lines that end in a backslash.
            while (data.starts_with("hex") && data.ends_with('\\') && i + 1 < lines.size()) {
                data.pop_back();
                data += lines[++i];
            }
            if (!IsValidData(data))
                return false;
            SetValue(FKeys[*current], name, data);
        }
        return true;
    }

    AnsiString Text() const
    {
        AnsiString text = AnsiString(kHeader) + "\n\n";
        for (const TKey &key : FKeys) {
            text += "[" + FRoot + (key.Path.empty() ? "" : "\\" + key.Path) + "]\n";
            for (const TValue &value : key.Values)
                text += (value.Name.empty() ? AnsiString("@") : Quoted(value.Name)) + "=" + value.Data + "\n";
            text += "\n";
        }
        return text;
    }

    const AnsiString FRoot;
    const AnsiString FDirectory;
    const AnsiString FPath;
    std::vector<TKey> FKeys;
    bool FDamaged = false;
};

ERegistryException GetFailed(const AnsiString &name)
{
    return ERegistryException(FormatS("'%s' の取得に失敗しました", name));
}

} // namespace

bool TRegistry::OpenKey(const AnsiString &key, bool canCreate)
{
    CloseKey();
    const auto path = KeyPath(key);
    if (!path)
        return false;
    TStore store(RootKey);
    store.Load();
    if (!store.HasKey(*path) && !(canCreate && store.Modify([&] { store.CreateKey(*path); })))
        return false;
    FCurrentKey = *path;
    return true;
}

void TRegistry::CloseKey()
{
    FCurrentKey.reset();
}

std::int32_t TRegistry::ReadInteger(const AnsiString &name)
{
    if (!FCurrentKey)
        throw GetFailed(name);
    TStore store(RootKey);
    store.Load();
    const AnsiString *data = store.Data(*FCurrentKey, name);
    if (!data)
        throw GetFailed(name);
    if (const auto value = DwordOf(*data))
        return *value;
    throw ERegistryException(FormatS("'%s' のﾃﾞｰﾀ型が不正です", name));
}

void TRegistry::WriteInteger(const AnsiString &name, std::int32_t value)
{
    TStore store(RootKey);
    if (!FCurrentKey || HasControlBytes(name)
        || !store.Modify([&] { store.SetData(*FCurrentKey, name, DwordData(value)); }))
        throw ERegistryException(FormatS("'%s' の設定に失敗しました", name));
}
