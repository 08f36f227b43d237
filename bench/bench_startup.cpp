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
    std::vector<std::string> argv;
    std::string title; // of the window it paints first
    // pelnax picks its window system itself, as it does when started from a menu;
    // the floors are told to take X11.
    bool choosesPlatform = false;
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
        : manager(managed ? std::make_unique<TWindowManager>(server.Display()) : nullptr)
    {
    }
    TXServer server;
    std::unique_ptr<TWindowManager> manager;
    TPaintWatch watch{server.Display()};
    std::vector<std::string> env =
        Environment({"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb"}, {"WAYLAND_DISPLAY"});
    std::vector<std::string> ownChoiceEnv =
        Environment({"DISPLAY=" + server.Display()}, {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    // The very first start of each program on a screen only fills the caches.
    std::set<std::vector<std::string>> warmed;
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
    TRunning(TScreen &screen, const TProgram &program) : painted(Start(screen, program))
    {
        // Makes sure the window painted is the one meant, so the time is its.
        const std::string shown = screen.watch.Title(painted.window);
        if (shown != program.title) {
            Kill(painted.pid);
            throw std::runtime_error("the first window painted was \"" + shown + "\", not \"" + program.title + "\"");
        }
    }
    ~TRunning() { Kill(painted.pid); }
    TRunning(const TRunning &) = delete;
    TRunning &operator=(const TRunning &) = delete;

    const TPaintWatch::TPainted painted;

private:
    static TPaintWatch::TPainted Start(TScreen &screen, const TProgram &program)
    {
        const auto &env = program.choosesPlatform ? screen.ownChoiceEnv : screen.env;
        if (screen.warmed.insert(program.argv).second)
            Kill(screen.watch.StartAndWaitForPaint(program.argv, env).pid);
        return screen.watch.StartAndWaitForPaint(program.argv, env);
    }
};

// One start in seconds, checked to have painted the window meant.
double TimedStart(TScreen &screen, const TProgram &program)
{
    return TRunning(screen, program).painted.time.count();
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
