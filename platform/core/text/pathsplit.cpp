#include "platform/core/text/pathsplit.h"

TPathParts SplitPath(std::string_view path, TCodePage cp)
{
    TPathParts parts;
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == ':' && CharLength(cp, path, 0) == 1) {
        parts.Drive = path.substr(0, 2);
        start = 2;
    }

    // Character boundaries are only known from the start, so walk forwards and
    // keep what a scan from the end would meet first: the last separator, and
    // the last dot and any wildcard after it.
    std::size_t nameStart = start;
    std::size_t dot = std::string_view::npos;
    bool wildcards = false;
    for (std::size_t pos = start, length; pos < path.size(); pos += length) {
        length = CharLength(cp, path, pos);
        if (length != 1)
            continue;
        switch (path[pos]) {
        case '\\':
        case '/':
            nameStart = pos + 1;
            dot = std::string_view::npos;
            wildcards = false;
            break;
        case '.': dot = pos; break;
        case '*':
        case '?': wildcards = true; break;
        }
    }

    const std::string_view last = path.substr(nameStart);
    if (last == "." || last == "..") {
        parts.Dir = path.substr(start);
        return parts;
    }
    parts.Dir = path.substr(start, nameStart - start);
    const std::size_t extStart = dot == std::string_view::npos ? path.size() : dot;
    parts.Name = path.substr(nameStart, extStart - nameStart);
    parts.Ext = path.substr(extStart);
    parts.Wildcards = wildcards;
    return parts;
}

std::string_view NameTheSystemUses(std::string_view path)
{
#ifdef _WIN32
    // No trail byte of a double-byte character is a dot or a blank.
    const std::size_t last = path.find_last_of("\\/") + 1;
    const std::size_t end = path.find_last_not_of(". ");
    if (!path.starts_with("\\\\?\\") && end != std::string_view::npos && end >= last)
        return path.substr(0, end + 1);
#endif
    return path;
}
