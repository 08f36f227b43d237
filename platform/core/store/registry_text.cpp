#include "platform/core/store/registry_text.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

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

// Outside the key only a section's header can change what is read: the lines
// between are passed over at the speed of the search for the '[' that starts
// one. Lines that go on into the next (each ends in a '\') could make data of
// a line that looks like a header; then they are read one by one, from the
// first of them, as the text's reader reads every line.
class THeaderFinder {
public:
    explicit THeaderFinder(std::string_view text) : FText(text) {}

    // Where to read on from the line at `at`: the next header's line, the
    // first of the lines that go on into it, or the text's end.
    std::size_t From(std::size_t at)
    {
        if (at >= FGoesOnFrom && at < FHeader)
            return at; // still in those lines: each is read
        for (std::size_t from = at;;) {
            const std::size_t bracket = FText.find('[', from);
            if (bracket == std::string_view::npos)
                return FText.size();
            // Only blanks before it on its line.
            std::size_t begin = bracket;
            while (begin > at && FText[begin - 1] != '\n' && IsBlank(FText[begin - 1]))
                --begin;
            if (begin > at && FText[begin - 1] != '\n') {
                from = bracket + 1;
                continue;
            }
            std::size_t start = begin;
            while (start > at) {
                std::size_t last = start - 1; // the line break that ends the line before
                while (last > at && FText[last - 1] != '\n' && IsBlank(FText[last - 1]))
                    --last;
                if (last == at || FText[last - 1] != '\\')
                    break;
                const std::size_t before = FText.rfind('\n', last - 1);
                start = before == std::string_view::npos || before < at ? at : before + 1;
            }
            FGoesOnFrom = start;
            FHeader = begin;
            return start;
        }
    }

private:
    std::string_view FText;
    std::size_t FGoesOnFrom = 0, FHeader = 0; // the last lines found to go on, up to the header after them
};

bool EndsWithBlankLine(std::string_view text)
{
    if (!text.ends_with('\n'))
        return false;
    text.remove_suffix(1);
    return Trimmed(text.substr(text.rfind('\n') + 1)).empty(); // npos + 1 is the start
}

} // namespace

AnsiString EmptyStoreText()
{
    return AnsiString(kHeader) + "\n\n";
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

// A line break in a name would end its line in the file.
bool HasControlBytes(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20; });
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

std::optional<AnsiString> TextOf(std::string_view data)
{
    AnsiString text;
    if (data.starts_with('"') && ReadQuoted(data, 0, text) == data.size())
        return text;
    return std::nullopt;
}

bool IsValidData(std::string_view data)
{
    return TextOf(data) || DwordOf(data) || IsHexData(data);
}

void TValueWrites::Store(const AnsiString &name, TValue value)
{
    for (auto &[written, staged] : FValues)
        if (SameName(written, name)) {
            staged = std::move(value);
            return;
        }
    FValues.emplace_back(name, std::move(value));
}

void TValueWrites::Set(const AnsiString &name, std::int32_t value)
{
    Store(name, value);
}

void TValueWrites::SetText(const AnsiString &name, const AnsiString &text)
{
    Store(name, text);
}

const TValueWrites::TValue *TValueWrites::Written(std::string_view name) const
{
    for (const auto &[written, value] : FValues)
        if (SameName(written, name))
            return &value;
    return nullptr;
}

const std::int32_t *TValueWrites::Find(std::string_view name) const
{
    const TValue *value = Written(name);
    return value ? std::get_if<std::int32_t>(value) : nullptr;
}

const AnsiString *TValueWrites::FindText(std::string_view name) const
{
    const TValue *value = Written(name);
    return value ? std::get_if<AnsiString>(value) : nullptr;
}

TKeyText::TKeyText(AnsiString text, std::string_view root, const AnsiString &path)
    : FText(std::move(text)), FRoot(root), FPath(path), FSection(FRoot + (FPath.empty() ? "" : "\\" + FPath)),
      FKeyExists(FPath.empty()) // the root itself is always there
{
    FIsExport = Parse();
}

std::optional<AnsiString> TKeyText::Data(std::string_view name) const
{
    if (const auto spot = FValues.find(Lowered(name)); spot != FValues.end())
        return spot->second.Data;
    return std::nullopt;
}

// Only this key's values are taken; a section names it when its path matches.
bool TKeyText::Parse()
{
    const std::string_view text = FText;
    std::size_t at = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    bool headed = false, inKey = false;
    THeaderFinder headers(text);
    while (at < text.size()) {
        if (headed && !inKey && (at = headers.From(at)) == text.size())
            break;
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
                KeyEndsAt(line.Next, false);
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
            KeyEndsAt(line.Next, goesOn);
        }
    }
    return headed;
}

// A section header: whether it names this key, and whether it shows that the
// key exists. Sections of other roots, deletions ([-...]) and headers we
// cannot read name no key of ours.
bool TKeyText::IsThisKey(std::string_view header)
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
    FKeyExists = FKeyExists || IsKeyOrBelow(*path, FPath);
    return SameName(*path, FPath);
}

// New values of the key go after its last line: on a line of their own, and,
// after data that would go on into them, past a blank line.
void TKeyText::KeyEndsAt(std::size_t lineEnd, bool goesOn)
{
    FKeyEnd = lineEnd;
    FKeyEndBreak.clear();
    if (lineEnd == FText.size() && !FText.ends_with('\n'))
        FKeyEndBreak += FLineBreak;
    if (goesOn)
        FKeyEndBreak += FLineBreak;
}

// The text is edited where it stands, from its end, so that each edit leaves
// the places of those before it as they were.
AnsiString TKeyText::Written(const TValueWrites &writes) &&
{
    struct TEdit {
        std::size_t Begin, End;
        AnsiString Text;
    };
    std::vector<TEdit> edits;
    AnsiString added;
    for (const auto &[name, value] : writes) {
        const AnsiString data = std::holds_alternative<std::int32_t>(value) ? DwordData(std::get<std::int32_t>(value))
                                                                            : Quoted(std::get<AnsiString>(value));
        if (const auto spot = FValues.find(Lowered(name)); spot != FValues.end())
            edits.push_back({spot->second.Begin, spot->second.End, data});
        else
            added += (name.empty() ? AnsiString("@") : Quoted(name)) + "=" + data + AnsiString(FLineBreak);
    }
    if (FKeyEnd) {
        if (!added.empty())
            edits.push_back({*FKeyEnd, *FKeyEnd, FKeyEndBreak + added});
    } else {
        // A new key at the end, set off by a blank line, as the registry writes it.
        AnsiString section = FText.ends_with('\n') ? "" : AnsiString(FLineBreak);
        if (!EndsWithBlankLine(FText))
            section += FLineBreak;
        section += "[" + FSection + "]" + AnsiString(FLineBreak) + added + AnsiString(FLineBreak);
        edits.push_back({FText.size(), FText.size(), std::move(section)});
    }
    // Of two edits at one place (data that ends the text, then the key's new
    // lines) the one made first stays first.
    std::stable_sort(edits.begin(), edits.end(), [](const TEdit &a, const TEdit &b) { return a.Begin < b.Begin; });
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit)
        FText.replace(edit->Begin, edit->End - edit->Begin, edit->Text);
    FValues.clear();
    FKeyEnd.reset();
    return std::move(FText);
}
