// The write command as a process of its own, for the tests that kill it or
// fail its system calls: the save loaded as the load command loads it, then
// the command. With --stop it stops itself just before the command, so that a
// tracer can attach and count calls from the command's first; SIGCONT starts
// it. Without RUN it patches as ＣＧモード does; run number RUN also puts RUN
// at bytes 4 to 7 and adds one byte at the end, so that every run leaves a
// content of its own.
//
//   save_driver [--stop] PATH [RUN]   exit 0: written or unchanged, 1: the
//                                     command's error on stdout, 2: no load

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/writecommand.h"

int main(int argc, char **argv)
{
    const bool stop = argc > 1 && std::string_view(argv[1]) == "--stop";
    argv += stop;
    argc -= stop;
    if (argc != 2 && argc != 3)
        return 2;
    const AnsiString path = argv[1];
    std::vector<TByteWrite> writes = CgModeWrites;
    if (argc == 3) {
        const auto run = static_cast<std::uint32_t>(std::atol(argv[2]));
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return 2;
        for (int i = 0; i < 4; ++i)
            writes.push_back({4 + i, static_cast<std::uint8_t>(run >> 8 * i)});
        const auto end = std::max<std::int32_t>(static_cast<std::int32_t>(st.st_size), 8);
        writes.push_back({end, static_cast<std::uint8_t>(run)});
    }

    TZukFileDump dump;
    TZukBackUpFile backUp;
    dump.FileName = path;
    if (!dump.LoadFile()) // as the load command does
        return 2;
    if (stop)
        ::kill(::getpid(), SIGSTOP);
    const TWriteResult result = RunWriteCommand(path, writes, dump, backUp);
    if (result.Outcome == TWriteOutcome::Written || result.Outcome == TWriteOutcome::Unchanged)
        return 0;
    std::fputs(result.ErrMsg.c_str(), stdout);
    return 1;
}
