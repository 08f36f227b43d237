#include "platform/core/text/codepage.h"

bool IsLeadByte(TCodePage cp, unsigned char b)
{
    if (cp == TCodePage::ShiftJis)
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0xC2 && b <= 0xF4;
}

std::size_t CharLength(TCodePage cp, std::string_view s, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (!IsLeadByte(cp, lead))
        return 1;
    const std::size_t rest = s.size() - pos - 1;
    if (cp == TCodePage::ShiftJis)
        return rest >= 1 ? 2 : 1;
    const std::size_t want = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    if (rest < want)
        return 1;
    for (std::size_t i = 1; i <= want; ++i)
        if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80)
            return 1;
    return want + 1;
}
