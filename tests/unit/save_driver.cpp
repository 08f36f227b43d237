// The write command as a process of its own, for the tests that kill it or
// fail its system calls. With --stop the save is loaded first, as the load
// command loads it, and the driver stops itself just before the command, so
// that a tracer can attach and count calls from the command's first; SIGCONT
// starts it. With --stop-at STEP (reloaded, backedup) it stops itself again
// once the command has done that step, for another writer to come between.
// With --game-saves GAME a process of its own, made before a tracer can
// attach and so never traced, plays the game: once the command has reloaded
// the save it writes GAME's bytes over it, and the command goes on only once
// that is done. Without RUN it patches as ＣＧモード does; run number RUN also
// puts RUN at bytes 4 to 7, so that every run leaves a content of its own.
//
// With --undo it takes the patch back as the window's context menu does.
//
//   save_driver [--stop [--stop-at STEP] [--game-saves GAME] [--undo]] PATH [RUN]
//       exit 0: written or unchanged, 1: the command's error on stdout, 2: no load

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/writecommand.h"

namespace {

// The game: once told through `told`, writes `from`'s bytes over `save` in
// place and ends. A driver that ends before it tells leaves it nothing to
// read, and it ends without saving. It keeps the driver's standard output
// open until it ends, so that whoever reads that to its end has the game's
// save whole by then.
pid_t StartTheGame(const char *from, const char *save, int &told)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        std::exit(2);
    const pid_t game = ::fork();
    if (game != 0) {
        ::close(pipe[0]);
        told = pipe[1];
        return game;
    }
    ::close(pipe[1]);
    char go = 0;
    if (::read(pipe[0], &go, 1) != 1)
        ::_exit(0);
    const int in = ::open(from, O_RDONLY), out = ::open(save, O_WRONLY | O_TRUNC);
    char bytes[1 << 16];
    for (ssize_t n; (n = ::read(in, bytes, sizeof bytes)) > 0;)
        if (::write(out, bytes, static_cast<size_t>(n)) != n)
            ::_exit(1);
    ::_exit(::close(out) == 0 ? 0 : 1);
}

// Every call here is traced and may be failed once: each is tried until it
// is done, so that the game has always saved when the command goes on.
void LetTheGameSave(pid_t game, int told)
{
    while (::write(told, "!", 1) != 1) {
    }
    for (int status = 0; ::waitpid(game, &status, 0) != game && errno != ECHILD;) {
    }
}

} // namespace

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
    const char *gameSave = nullptr;
    if (stop && argc > 2 && std::string_view(argv[1]) == "--game-saves") {
        gameSave = argv[2];
        argv += 2;
        argc -= 2;
    }
    const bool undo = stop && argc > 1 && std::string_view(argv[1]) == "--undo";
    argv += undo;
    argc -= undo;
    if (argc != 2 && argc != 3)
        return 2;
    const AnsiString path = argv[1];
    std::vector<TByteWrite> writes = kCgModeWrites;
    if (argc == 3) {
        const auto run = static_cast<std::uint32_t>(std::atol(argv[2]));
        for (int i = 0; i < 4; ++i)
            writes.push_back({4 + i, static_cast<std::uint8_t>(run >> 8 * i)});
    }

    int told = -1;
    const pid_t game = gameSave ? StartTheGame(gameSave, argv[1], told) : -1;
    TZukFileDump dump;
    TZukBackUpFile backUp;
    if (stop) {
        dump.FileName = path;
        if (!dump.LoadFile())
            return 2;
        if (argc == 3 && dump.GetSize() >= 12) {
            const auto end = dump.GetSize() - 4;
            for (int i = 0; i < 4; ++i)
                writes.push_back({end + i, writes[4 + i].Value});
        }
        ::kill(::getpid(), SIGSTOP);
    }
    const auto reached = [&](TWriteStep step) {
        if (step == TWriteStep::Reloaded && game > 0)
            LetTheGameSave(game, told);
        if ((step == TWriteStep::Reloaded && stopAt == "reloaded")
            || (step == TWriteStep::BackedUp && stopAt == "backedup"))
            ::kill(::getpid(), SIGSTOP);
    };
    const TWriteResult result = undo ? RunUndoCommand(path, writes, dump, backUp, reached)
                                     : RunWriteCommand(path, writes, dump, backUp, reached);
    if (result.Done())
        return 0;
    std::fputs(result.ErrMsg.c_str(), stdout);
    return 1;
}
