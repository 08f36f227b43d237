// Start-up: from process start to the first paint of the main window, and to
// the refusal box of a second copy, each against a bare Qt Widgets window and
// against the same window or box made by Qt alone, on a private X server,
// with no window manager and with openbox; by the clock, and against Qt alone
// in instructions too.

#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include "benches.h"
#include "instructions.h"
#include "paintwatch.h"
#include "report.h"
#include "workspace.h"

namespace {

struct TProgram {
    std::vector<std::string> Argv;
    std::string Title; // of the window it paints first
    // pelnax picks its window system itself, as it does when started from a menu;
    // the floors are told to take X11.
    bool ChoosesPlatform = false;
};

const TProgram kPelnax = {{PELNAX_EXE}, "ＺＡＮＴＯＲＥ", true};
const TProgram kSecondCopy = {{PELNAX_EXE}, "pelnax", true};
const TProgram kBare = {{BARE_WINDOW_EXE}, "bare_window"};
const TProgram kLabel = {{BARE_WINDOW_EXE, "label"}, "bare_window"};
// In the program's look, chosen by Qt's own option: Qt's default look here,
// Fusion, alone costs the box some 15 ms more before its first paint.
const TProgram kForm = {{REFERENCE_WINDOW_EXE, "-style", "windows"}, "ＺＡＮＴＯＲＥ"};
const TProgram kBox = {{REFERENCE_WINDOW_EXE, "refusal", "-style", "windows"}, "pelnax"};

// Given three cores or more, the program started, the X server with the
// desktop around it (openbox, the session bus), and this harness each have one
// of their own, so that none of them waits for another's turn or moves between
// cores in the middle of a start. The harness is alone on its core: sharing it
// with openbox, it could see a window only once openbox had mapped it into its
// frame, and never learn of the map.
struct TCores {
    TCores()
    {
        if (const std::vector<int> cores = AllowedCores(); cores.size() >= 3) {
            Program = cores[0];
            Server = cores[1];
            Harness = cores[2];
        }
    }
    int Program = -1, Server = -1, Harness = -1;
};

const TCores &Cores()
{
    static const TCores cores;
    return cores;
}

struct TScreen {
    explicit TScreen(bool managed)
        : Manager(managed ? std::make_unique<TWindowManager>(Server.Display(), Cores().Server) : nullptr)
    {
    }
    TXServer Server{Cores().Server};
    TSessionBus Bus{Cores().Server};
    std::unique_ptr<TWindowManager> Manager;
    TPaintWatch Watch{Server.Display(), Cores().Program};
    std::vector<std::string> Env = Environment({"DISPLAY=" + Server.Display(), "QT_QPA_PLATFORM=xcb",
                                                "DBUS_SESSION_BUS_ADDRESS=" + Bus.Address()},
                                               {"WAYLAND_DISPLAY"});
    std::vector<std::string> OwnChoiceEnv = Environment({"DISPLAY=" + Server.Display(),
                                                         "DBUS_SESSION_BUS_ADDRESS=" + Bus.Address()},
                                                        {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    // The very first start of each program on a screen only fills the caches.
    std::set<std::vector<std::string>> Warmed;
};

TScreen &Screen(bool managed)
{
    if (managed) {
        static TScreen screen(true);
        return screen;
    }
    static TScreen screen(false);
    return screen;
}

// Ends the process it holds when it goes, whatever happened meanwhile.
struct TRunning {
    // `argv` in place of the program's own, for a run under callgrind.
    TRunning(TScreen &screen, const TProgram &program, const std::vector<std::string> &argv = {})
        : Painted(Start(screen, program, argv))
    {
        // Makes sure the window painted is the one meant, so the time is its.
        const std::string shown = screen.Watch.Title(Painted.Window);
        if (shown != program.Title) {
            Kill(Painted.Pid);
            throw std::runtime_error("the first window painted was \"" + shown + "\", not \"" + program.Title + "\"");
        }
    }
    ~TRunning() { Kill(Painted.Pid); }
    TRunning(const TRunning &) = delete;
    TRunning &operator=(const TRunning &) = delete;

    const TPaintWatch::TPainted Painted;

private:
    static TPaintWatch::TPainted Start(TScreen &screen, const TProgram &program, const std::vector<std::string> &argv)
    {
        const auto &env = program.ChoosesPlatform ? screen.OwnChoiceEnv : screen.Env;
        if (screen.Warmed.insert(program.Argv).second)
            Kill(screen.Watch.StartAndWaitForPaint(program.Argv, env).Pid);
        return screen.Watch.StartAndWaitForPaint(argv.empty() ? program.Argv : argv, env, std::chrono::seconds(120));
    }
};

// One start in seconds, checked to have painted the window meant.
double TimedStart(TScreen &screen, const TProgram &program)
{
    return TRunning(screen, program).Painted.Time.count();
}

// The instructions of one start to the end of its first paint, the window
// checked as above. Each start of a Qt Widgets program paints through one
// function, so the count is taken as the first paint leaves it.
double CountedStart(TScreen &screen, const TProgram &program)
{
    static int runs = 0;
    const std::string out = WorkDir() + "/startup-" + std::to_string(++runs) + ".callgrind";
    const TRunning running(screen, program,
                           UnderCallgrind(program.Argv, out, {"--dump-after=QWidgetRepaintManager::paintAndFlush*"}));
    return FirstDumpInstructions(out);
}

// `program` and `floor` started in turns; with `alongside` running all the while.
void Starts(benchmark::State &state, const std::string &name, bool managed, const TProgram &program,
            const TProgram &floor, const TProgram *alongside)
{
    try {
        const TOnCore harness(Cores().Harness);
        TScreen &screen = Screen(managed);
        const std::unique_ptr<TRunning> first = alongside ? std::make_unique<TRunning>(screen, *alongside) : nullptr;
        TimePairs(
            state, name, [&] { return TimedStart(screen, program); }, [&] { return TimedStart(screen, floor); });
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

// The instructions of `program` and of `floor`, started in turns.
void CountedStarts(benchmark::State &state, bool managed, const TProgram &program, const TProgram &floor,
                   const TProgram *alongside)
{
    try {
        const TOnCore harness(Cores().Harness);
        TScreen &screen = Screen(managed);
        const std::unique_ptr<TRunning> first = alongside ? std::make_unique<TRunning>(screen, *alongside) : nullptr;
        double measured = 0, base = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            measured += CountedStart(screen, program);
            base += CountedStart(screen, floor);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["measured"] = measured / static_cast<double>(state.iterations());
        state.counters["floor"] = base / static_cast<double>(state.iterations());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void Register(const std::string &label, const std::string &name, bool managed, const TProgram &program,
              const TProgram &floor, double goal, const TProgram *alongside = nullptr)
{
    benchmark::RegisterBenchmark(name.c_str(), Starts, name, managed, program, floor, alongside)
        ->UseManualTime()
        ->Iterations(2)
        ->Repetitions(30);
    AddRow({label, name, "", TMeasure::Seconds, goal});
}

void RegisterCounted(const std::string &label, const std::string &name, bool managed, const TProgram &program,
                     const TProgram &floor, double goal, const TProgram *alongside = nullptr)
{
    benchmark::RegisterBenchmark(name.c_str(), CountedStarts, managed, program, floor, alongside)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
    AddRow({label, name, "", TMeasure::Instructions, goal});
}

} // namespace

void RegisterStartupBenchmarks()
{
    for (const bool managed : {false, true}) {
        const std::string desk = managed ? "/openbox" : "";
        const std::string under = managed ? ", openbox" : "";
        Register("start-up to first paint" + under, "startup/first-paint" + desk, managed, kPelnax, kBare, 1.15);
        Register("  against the same form in Qt alone", "startup/first-paint/form" + desk, managed, kPelnax, kForm,
                 1.05);
        RegisterCounted("    in instructions", "startup/instructions/form" + desk, managed, kPelnax, kForm, 1.05);
        Register("second copy to its refusal box" + under, "startup/refusal" + desk, managed, kSecondCopy, kBare,
                 1.15, &kPelnax);
        Register("  against a bare QMessageBox", "startup/refusal/box" + desk, managed, kSecondCopy, kBox, 1.05,
                 &kPelnax);
        RegisterCounted("    in instructions", "startup/instructions/box" + desk, managed, kSecondCopy, kBox, 1.05,
                        &kPelnax);
        Register("  bare window with one label (Qt's text)", "startup/label" + desk, managed, kLabel, kBare, NAN);
    }
}
