// Takes the input as the placement store's text, reads one key's values,
// writes some, and checks the text against a plain model: what was written
// reads back, every other value reads as before, and every line the writes did
// not change is still there, in its order.

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/core/store/registry_text.h"

namespace {

const char kRoot[] = "HKEY_LOCAL_MACHINE";
const char *const kKeys[] = {"SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1", "A", "a\\B"};
// Top and top are one value; "" is the key's default value, written @.
const char *const kNames[] = {"Top", "top", "Left", "Width", ""};

std::string Lowered(std::string s)
{
    for (char &c : s)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return s;
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lf = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    return lines;
}

// A registry export starts with its header, after a byte-order mark and blank lines.
bool IsExport(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    for (const std::string_view line : Lines(text))
        if (!Trimmed(line).empty())
            return Trimmed(line) == "REGEDIT4";
    return false;
}

// Each name's data as the text spells it, or nothing.
std::map<std::string, std::optional<AnsiString>> ReadAll(const TKeyText &key)
{
    std::map<std::string, std::optional<AnsiString>> data;
    for (const char *name : kNames)
        data[name] = key.Data(name);
    return data;
}

// A line that a write of one of `written` may have replaced: that value's
// line (its name as the file spells it, in any case; the default value's @ or
// "") or a line continuing one.
bool MayBeRewritten(std::string_view line, bool continues, const std::map<std::string, std::int32_t> &written)
{
    if (continues)
        return true;
    const std::string lowered = Lowered(std::string(Trimmed(line)));
    for (const auto &entry : written)
        if (lowered.starts_with("\"" + entry.first + "\"") || (entry.first.empty() && lowered.starts_with('@')))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The steps come from the input's end, the store's text is the rest.
    const char *keyPath = kKeys[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)];
    struct TStep {
        bool Write;
        const char *Name;
        std::int32_t Value;
    };
    std::vector<TStep> steps(in.ConsumeIntegralInRange(0, 8));
    for (TStep &step : steps)
        step = {in.ConsumeBool(), kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)],
                in.ConsumeIntegral<std::int32_t>()};
    const std::string before = in.ConsumeRemainingBytesAsString();

    TKeyText key(before, kRoot, keyPath);
    // A text that is no export is the file layer's to keep aside: the unit tests have it.
    CHECK(key.IsExport() == IsExport(before));
    if (!key.IsExport())
        return 0;
    const std::map<std::string, std::optional<AnsiString>> read = ReadAll(key);

    TValueWrites writes;
    std::map<std::string, std::int32_t> written; // by lower-case name
    for (const TStep &step : steps) {
        const std::string name = Lowered(step.Name);
        if (step.Write) {
            writes.Set(step.Name, step.Value);
            written[name] = step.Value;
        } else if (written.count(name)) {
            CHECK(writes.Find(step.Name) && *writes.Find(step.Name) == written[name]);
        } else {
            CHECK(!writes.Find(step.Name));
            CHECK(key.Data(step.Name) == read.at(step.Name));
        }
    }
    const std::string after = std::move(key).Written(writes);

    const TKeyText reread(after, kRoot, keyPath);
    CHECK(reread.IsExport() && reread.KeyExists());
    for (const auto &[name, was] : ReadAll(reread)) {
        const auto write = written.find(Lowered(name));
        if (write != written.end())
            CHECK(reread.Data(name) && DwordOf(*reread.Data(name)) == write->second);
        else
            CHECK(reread.Data(name) == was);
    }

    // Every line no write replaced is still there, in order; the writes add
    // at most a line each, and a key of their own four more.
    const std::vector<std::string_view> old = Lines(before), now = Lines(after);
    // A last line without its break may have been given one, "\r\n" too.
    auto same = [&](std::string_view was, std::string_view is) {
        return is == was
            || (was.data() + was.size() == before.data() + before.size() && !before.ends_with('\n')
                && is.size() == was.size() + 1 && is.starts_with(was) && is.back() == '\r');
    };
    std::size_t found = 0;
    bool continues = false;
    for (const std::string_view line : old) {
        if (!MayBeRewritten(line, continues, written)) {
            while (found < now.size() && !same(line, now[found]))
                ++found;
            CHECK(found < now.size());
            ++found;
        }
        continues = Trimmed(line).ends_with('\\');
    }
    CHECK(now.size() <= old.size() + written.size() + 5);
    return 0;
}
