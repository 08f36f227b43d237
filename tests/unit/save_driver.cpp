// The write command as a process of its own, for the tests that kill it or
// fail its system calls. With --stop the save is loaded first, as the load
// command loads it, and the driver stops itself just before the command, so
// that a tracer can attach and count calls from the command's first; SIGCONT
// starts it. With --stop-at STEP (reloaded, backedup) it stops itself again
// once the command has done that step, for another writer to come between.
// Without RUN it patches as ＣＧモード does; run number RUN also puts RUN at
// bytes 4 to 7, so that every run leaves a content of its own.
//
//   save_driver [--stop [--stop-at STEP]] PATH [RUN]
//       exit 0: written or unchanged, 1: the command's error on stdout, 2: no load

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "commands/writecommand.h"

int main(int argc, char **argv)
{
    const bool stop = argc > 1 && std::string_view(argv[1]) == "--stop";
    argv += stop;
    argc -= stop;
    std::string_view stopAt;
    if (stop && argc > 2 && std::string_view(argv[1]) == "--stop-at") {
        stopAt = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 2 && argc != 3)
        return 2;
    const AnsiString path = argv[1];
    std::vector<TByteWrite> writes = CgModeWrites;
    if (argc == 3) {
        const auto run = static_cast<std::uint32_t>(std::atol(argv[2]));
        for (int i = 0; i < 4; ++i)
            writes.push_back({4 + i, static_cast<std::uint8_t>(run >> 8 * i)});
    }

    TZukFileDump dump;
    TZukBackUpFile backUp;
    if (stop) {
        dump.FileName = path;
        if (!dump.LoadFile())
            return 2;
        ::kill(::getpid(), SIGSTOP);
    }
    const auto reached = [&](TWriteStep step) {
        if ((step == TWriteStep::Reloaded && stopAt == "reloaded") || (step == TWriteStep::BackedUp && stopAt == "backedup"))
            ::kill(::getpid(), SIGSTOP);
    };
    const TWriteResult result = RunWriteCommand(path, writes, dump, backUp, reached);
    if (result.Done())
        return 0;
    std::fputs(result.ErrMsg.c_str(), stdout);
    return 1;
}
