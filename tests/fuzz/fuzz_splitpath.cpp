// Splits any bytes as a path, in either code page, and checks that the parts
// are the path's own pieces and that the backup name stays beside the file.
// The first byte picks the code page, the rest is the path.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "components/zukbkup.h"
#include "platform/core/text/codepage.h"
#include "platform/core/text/pathsplit.h"

namespace {

// The characters of `s` in `cp`, as (position, length) pairs, in order.
template <class Visit>
void ForEachCharacter(std::string_view s, TCodePage cp, Visit visit)
{
    for (std::size_t pos = 0, length; pos < s.size(); pos += length) {
        length = CharLength(cp, s, pos);
        visit(pos, length);
    }
}

// How many one-byte characters of `s` are one of `set`.
std::size_t CountOf(std::string_view s, std::string_view set, TCodePage cp)
{
    std::size_t count = 0;
    ForEachCharacter(s, cp, [&](std::size_t pos, std::size_t length) {
        count += length == 1 && set.find(s[pos]) != std::string_view::npos;
    });
    return count;
}

bool IsBoundary(std::string_view s, std::size_t at, TCodePage cp)
{
    bool boundary = at == 0 || at == s.size();
    ForEachCharacter(s, cp, [&](std::size_t pos, std::size_t) { boundary |= pos == at; });
    return boundary;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const TCodePage cp = data[0] & 1 ? TCodePage::ShiftJis : TCodePage::Utf8;
    const std::string_view path(reinterpret_cast<const char *>(data + 1), size - 1);
    const TPathParts parts = SplitPath(path, cp);

    // The whole path counts, however long. Drive and directory are its head;
    // the directory ends with a separator or is a path that ends in a "." or
    // ".." component.
    const std::string_view considered = path;
    const std::string head = parts.Drive + parts.Dir;
    CHECK(considered.substr(0, head.size()) == head);
    CHECK(parts.Drive.empty() || (parts.Drive.size() == 2 && parts.Drive[1] == ':'));
    const std::string_view last = considered.substr(head.size());
    CHECK(parts.Dir.empty() || (last.empty() && considered.back() == '.')
          || (IsBoundary(considered, head.size() - 1, cp)
              && CountOf(considered.substr(head.size() - 1), "\\/", cp) == 1));

    // The rest is the last component: the name, then the extension from its
    // last dot, neither cut.
    CHECK(CountOf(last, "\\/", cp) == 0);
    std::size_t dot = last.size();
    ForEachCharacter(last, cp, [&](std::size_t pos, std::size_t length) {
        if (length == 1 && last[pos] == '.')
            dot = pos;
    });
    CHECK(parts.Name == last.substr(0, dot));
    CHECK(parts.Ext == last.substr(dot));
    CHECK(parts.Wildcards == (CountOf(last, "*?", cp) > 0));

    // The backup goes beside the file, in the system's code page.
    if (cp == SystemCodePage()) {
        TZukBackUpFile backUp;
        const AnsiString name = backUp.MakeBackUpFileName(AnsiString(path));
        if (parts.Wildcards && !kWildcardsAreNameCharacters) {
            CHECK(name.empty());
            CHECK(backUp.ErrMsg == "ファイル名にワイルドカードが含まれています。");
        } else {
            CHECK(name.size() >= 4 && name.substr(name.size() - 4) == ".BAK");
            CHECK(name.substr(0, head.size()) == head || head.empty());
            CHECK(backUp.ErrMsg.empty());
        }
    }
    return 0;
}
