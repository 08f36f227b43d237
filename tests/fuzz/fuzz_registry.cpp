// Takes the input as the placement store's file, opens a key, reads and
// writes values, and checks the store against a plain model: what was written
// reads back, every other value reads as before, and every line the writes did
// not change is still there, in its order.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/core/registry.h"
#include "scratch.h"

namespace {

const char *const kKeys[] = {"SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1", "A", "a\\B"};
// Top and top are one value; "" is the key's default value, written @.
const char *const kNames[] = {"Top", "top", "Left", "Width", ""};

// The store's directory, private to this run.
class ScratchConfig {
public:
    ScratchConfig()
    {
        ::setenv("XDG_CONFIG_HOME", FDir.Root().c_str(), 1);
        std::filesystem::create_directory(Directory());
    }
    std::string Directory() const { return FDir.Path("pelnax"); }
    std::string Store() const { return Directory() + "/HKEY_LOCAL_MACHINE.reg"; }

private:
    ScratchDir FDir;
};

const ScratchConfig scratch;

std::string FileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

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

// A value's outcome as a reader sees it: "=N" or the registry's message.
std::string Outcome(TRegistry &reg, const char *name)
{
    try {
        return "=" + std::to_string(reg.ReadInteger(name));
    } catch (const ERegistryException &e) {
        return e.Message;
    }
}

// Each name as spelt, for the messages name it so.
std::map<std::string, std::string> ReadAll(const char *key)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey(key, false);
    std::map<std::string, std::string> outcomes;
    for (const char *name : kNames)
        outcomes[name] = Outcome(reg, name);
    return outcomes;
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
    const char *key = kKeys[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)];
    struct TStep {
        bool write;
        const char *name;
        std::int32_t value;
    };
    std::vector<TStep> steps(in.ConsumeIntegralInRange(0, 8));
    for (TStep &step : steps)
        step = {in.ConsumeBool(), kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)],
                in.ConsumeIntegral<std::int32_t>()};
    const std::string before = in.ConsumeRemainingBytesAsString();
    const bool missing = before.empty(); // an empty file is a damaged one: the unit tests have it

    for (const auto &entry : std::filesystem::directory_iterator(scratch.Directory()))
        std::filesystem::remove(entry.path());
    if (!missing)
        std::ofstream(scratch.Store(), std::ios::binary) << before;
    const bool damaged = !missing && !IsExport(before);
    const std::map<std::string, std::string> read = ReadAll(key);

    std::map<std::string, std::int32_t> written; // by lower-case name
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        CHECK(reg.OpenKey(key, true));
        for (const TStep &step : steps) {
            const std::string name = Lowered(step.name);
            if (step.write) {
                reg.WriteInteger(step.name, step.value);
                written[name] = step.value;
            } else if (written.count(name)) {
                CHECK(Outcome(reg, step.name) == "=" + std::to_string(written[name]));
            } else {
                CHECK(Outcome(reg, step.name) == read.at(step.name));
            }
        }
        reg.CloseKey();
    }

    for (const auto &[name, outcome] : ReadAll(key)) {
        const auto write = written.find(Lowered(name));
        CHECK(outcome == (write != written.end() ? "=" + std::to_string(write->second) : read.at(name)));
    }

    const std::string after = FileText(scratch.Store());
    CHECK(std::filesystem::exists(scratch.Store() + ".damaged") == damaged);
    if (damaged) {
        CHECK(FileText(scratch.Store() + ".damaged") == before);
        return 0;
    }
    // Every line no write replaced is still there, in order; the writes add
    // at most a line each, and a key of their own four more.
    const std::vector<std::string_view> old = Lines(before), now = Lines(after);
    // A last line without its break may have been given one, "\r\n" too.
    auto same = [&](std::string_view was, std::string_view is) {
        return is == was
            || (was.data() + was.size() == before.data() + before.size() && !before.ends_with('\n') && is.size() == was.size() + 1
                && is.starts_with(was) && is.back() == '\r');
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
