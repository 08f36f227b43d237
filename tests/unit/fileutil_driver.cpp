// The file services as a process of their own, for the tests that fail one of
// their system calls (strace) or run them as another user (setpriv).
//
//   fileutil_driver save PATH < CONTENT    ReplaceFileContent
//   fileutil_driver text PATH < CONTENT    ReplaceTextFile
//   fileutil_driver copy SOURCE DEST       CopyFileReplacing
//
// Exits with 0 when done, and with 1 and the error's text on stderr when not;
// a save that fails says first which step failed: "step STEP error ERRNO"
// (STEP as the number of its TFileStep).

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/core/files/replacement.h"
#include "platform/core/files/copy.h"
#include "platform/core/store/textfile_posix.h"

int main(int argc, char **argv)
{
    const std::string_view verb = argc > 1 ? argv[1] : "";
    if (argc == 4 && verb == "copy") {
        if (CopyFileReplacing(argv[2], argv[3]))
            return 0;
        std::fputs("not copied\n", stderr);
        return 1;
    }
    if (argc != 3 || (verb != "save" && verb != "text"))
        return 2;
    const std::string content{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    try {
        if (verb == "save") {
            const TFileResult saved = TryReplaceFileContent(argv[2], content.data(), content.size());
            if (!saved.Done()) {
                std::fprintf(stderr, "step %d error %d\n", static_cast<int>(saved.Failure().Step),
                             saved.Failure().Error);
                RaiseFileFailure(saved.Failure(), argv[2]);
            }
        } else
            ReplaceTextFile(argv[2], content);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
