// Start-up: from process start to the first paint of the main window, and to
// the refusal box of a second copy, each against a bare Qt Widgets window and
// against the same window or box made by Qt alone, on a private X server,
// with no window manager and with openbox.

#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include "benches.h"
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

struct TScreen {
    explicit TScreen(bool managed)
        : Manager(managed ? std::make_unique<TWindowManager>(Server.Display()) : nullptr)
    {
    }
    TXServer Server;
    std::unique_ptr<TWindowManager> Manager;
    TPaintWatch Watch{Server.Display()};
    std::vector<std::string> Env =
        Environment({"DISPLAY=" + Server.Display(), "QT_QPA_PLATFORM=xcb"}, {"WAYLAND_DISPLAY"});
    std::vector<std::string> OwnChoiceEnv =
        Environment({"DISPLAY=" + Server.Display()}, {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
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
    TRunning(TScreen &screen, const TProgram &program) : Painted(Start(screen, program))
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
    static TPaintWatch::TPainted Start(TScreen &screen, const TProgram &program)
    {
        const auto &env = program.ChoosesPlatform ? screen.OwnChoiceEnv : screen.Env;
        if (screen.Warmed.insert(program.Argv).second)
            Kill(screen.Watch.StartAndWaitForPaint(program.Argv, env).Pid);
        return screen.Watch.StartAndWaitForPaint(program.Argv, env);
    }
};

// One start in seconds, checked to have painted the window meant.
double TimedStart(TScreen &screen, const TProgram &program)
{
    return TRunning(screen, program).Painted.Time.count();
}

// `program` and `floor` started in turns; with `alongside` running all the while.
void Starts(benchmark::State &state, const std::string &name, bool managed, const TProgram &program,
            const TProgram &floor, const TProgram *alongside)
{
    try {
        TScreen &screen = Screen(managed);
        const std::unique_ptr<TRunning> first = alongside ? std::make_unique<TRunning>(screen, *alongside) : nullptr;
        TimePairs(state, name, [&] { return TimedStart(screen, program); }, [&] { return TimedStart(screen, floor); });
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void Register(const std::string &label, const std::string &name, bool managed, const TProgram &program,
              const TProgram &floor, double goal, const TProgram *alongside = nullptr)
{
    benchmark::RegisterBenchmark(name.c_str(), Starts, name, managed, program, floor, alongside)
        ->UseManualTime()->Iterations(2)->Repetitions(12);
    AddRow({label, name, "", TMeasure::Seconds, goal});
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
        Register("second copy to its refusal box" + under, "startup/refusal" + desk, managed, kSecondCopy, kBare,
                 1.15, &kPelnax);
        Register("  against a bare QMessageBox", "startup/refusal/box" + desk, managed, kSecondCopy, kBox, 1.05,
                 &kPelnax);
        Register("  bare window with one label (Qt's text)", "startup/label" + desk, managed, kLabel, kBare, NAN);
    }
}
