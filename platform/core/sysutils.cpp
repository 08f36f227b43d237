#include "platform/core/sysutils.h"

AnsiString Trim(std::string_view s)
{
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t first = 0, last = s.size();
    while (first < last && blank(s[first]))
        ++first;
    while (last > first && blank(s[last - 1]))
        --last;
    return AnsiString(s.substr(first, last - first));
}

AnsiString FormatS(std::string_view fmt, std::string_view arg)
{
    AnsiString out(fmt);
    if (auto at = out.find("%s"); at != AnsiString::npos)
        out.replace(at, 2, arg);
    return out;
}

EFOpenError::EFOpenError(std::string_view path) : EStreamError(FormatS("ﾌｧｲﾙ %s は開けません", path)) {}
EFCreateError::EFCreateError(std::string_view path) : EStreamError(FormatS("ﾌｧｲﾙ %s を作成できません", path)) {}
EReadError::EReadError() : EStreamError("ｽﾄﾘｰﾑからの読み込みｴﾗｰ") {}
EWriteError::EWriteError() : EStreamError("ｽﾄﾘｰﾑへの書き込みｴﾗｰ") {}
EMemoryStreamError::EMemoryStreamError() : EStreamError("ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました") {}
