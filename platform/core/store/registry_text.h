#pragma once
// The placement store's text, in the registry's own export format: REGEDIT4,
// then one [ROOT\KEY] section per key, each followed by its values as
// "Name"=DATA, DATA a "string", dword:0000012c or hex:01,02. What one key holds
// in a text, and the text with values of that key written into it. Only
// strings here: the store's file is registry_posix.cpp's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/sysutils.h"

// A text with no key in it, as a new store starts.
AnsiString EmptyStoreText();

// A key path below the root as a section names it: without a leading
// backslash, with no empty part and no control byte. Nothing when it is none.
std::optional<AnsiString> KeyPath(std::string_view key);

// A line break in a value's name would end its line in the text.
bool HasControlBytes(std::string_view s);

// The double word that `data` spells (dword:0000012c, negative values as their
// two's complement); nothing when it spells none.
std::optional<std::int32_t> DwordOf(std::string_view data);

// The text that `data` spells ("C:\\saves", its \\ and \" taken for \ and ");
// nothing when it spells none.
std::optional<AnsiString> TextOf(std::string_view data);

// Whether `data` is a value of any type the format knows, a text, a double
// word or bytes, as opposed to a line spoilt.
bool IsValidData(std::string_view data);

// Values written to one key, in the order first written; a name written again
// (in any letter case) keeps its place and takes the newer value, of either
// type.
class TValueWrites {
public:
    using TValue = std::variant<std::int32_t, AnsiString>;

    void Set(const AnsiString &name, std::int32_t value);
    void SetText(const AnsiString &name, const AnsiString &text);
    // The double word or the text written under `name`, or null when none of
    // that type was.
    const std::int32_t *Find(std::string_view name) const;
    const AnsiString *FindText(std::string_view name) const;
    bool Empty() const { return FValues.empty(); }
    const AnsiString &FirstName() const { return FValues.front().first; }
    auto begin() const { return FValues.begin(); }
    auto end() const { return FValues.end(); }

private:
    void Store(const AnsiString &name, TValue value);
    const TValue *Written(std::string_view name) const;

    std::vector<std::pair<AnsiString, TValue>> FValues;
};

// One key of a store's text, read once: whether the text is an export at all,
// whether the key is in it, its values, and where they stand. A line that is
// not part of the format is kept and otherwise ignored.
class TKeyText {
public:
    // Reads `text` for the key `path` (see KeyPath; "" is the root itself)
    // below the root named `root`, as HKEY_LOCAL_MACHINE.
    TKeyText(AnsiString text, std::string_view root, const AnsiString &path);

    // False when the text has no REGEDIT4 header line: it is no store.
    bool IsExport() const { return FIsExport; }
    // The key is there when a section names it or a key below it.
    bool KeyExists() const { return FKeyExists; }
    // A value's data as the text spells it, its continued lines joined; the
    // later of two sections of the key counts.
    std::optional<AnsiString> Data(std::string_view name) const;

    // The text with `writes` applied, every byte they do not change kept: a
    // value written replaces the data on its own line, a new value goes after
    // the key's last value, a new key at the end of the text.
    AnsiString Written(const TValueWrites &writes) &&;

private:
    struct TValueSpot {
        std::size_t Begin, End; // the data's bytes in the text, over all its lines
        AnsiString Data;        // its lines joined
    };
    bool Parse();
    bool IsThisKey(std::string_view header);
    void KeyEndsAt(std::size_t lineEnd, bool goesOn);

    AnsiString FText;
    const AnsiString FRoot;
    const AnsiString FPath;
    const AnsiString FSection;          // ROOT\PATH, as the key's section header names it
    std::string_view FLineBreak = "\n"; // as the header line ends
    bool FIsExport = false;
    bool FKeyExists = false;
    std::unordered_map<AnsiString, TValueSpot> FValues; // by lower-case name
    std::optional<std::size_t> FKeyEnd;                 // where the key's last line ends
    AnsiString FKeyEndBreak;                            // what goes before values added there
};
