// Start-up: from process start to the first paint of the main window, and to
// the refusal box of a second copy, against a bare Qt Widgets window, on a
// private X server with no window manager.

#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>

#include "benches.h"
#include "paintwatch.h"
#include "report.h"
#include "workspace.h"

namespace {

const std::string kMainTitle = "ＺＡＮＴＯＲＥ";

struct TScreen {
    TXServer server;
    TPaintWatch watch{server.Display()};
    std::vector<std::string> env =
        Environment({"DISPLAY=" + server.Display(), "QT_QPA_PLATFORM=xcb"}, {"WAYLAND_DISPLAY"});
};

TScreen &Screen()
{
    static TScreen screen;
    return screen;
}

// Starts `argv` and waits for its first paint; the very first start of each
// command only fills the caches and is not counted.
TPaintWatch::Painted Start(const std::vector<std::string> &argv)
{
    static std::set<std::vector<std::string>> warmed;
    if (warmed.insert(argv).second)
        Kill(Screen().watch.StartAndWaitForPaint(argv, Screen().env).pid);
    return Screen().watch.StartAndWaitForPaint(argv, Screen().env);
}

// Ends the process it holds when it goes, whatever happened meanwhile.
struct TRunning {
    explicit TRunning(const TPaintWatch::Painted &painted) : painted(painted) {}
    ~TRunning() { Kill(painted.pid); }
    TRunning(const TRunning &) = delete;
    TRunning &operator=(const TRunning &) = delete;

    // Makes sure the window painted is the one meant, so the time is its.
    void Expect(const std::string &title) const
    {
        const std::string shown = Screen().watch.Title(painted.window);
        if (shown != title)
            throw std::runtime_error("the first window painted was \"" + shown + "\", not \"" + title + "\"");
    }
    const TPaintWatch::Painted painted;
};

// One start of `argv` in seconds, checked to have painted the window meant.
double TimedStart(const std::vector<std::string> &argv, const std::string &title)
{
    const TRunning running(Start(argv));
    running.Expect(title);
    return running.painted.time.count();
}

void Guarded(benchmark::State &state, const std::function<void()> &body)
{
    try {
        body();
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

const std::vector<std::string> kBare = {BARE_WINDOW_EXE};
const std::string kBareTitle = "bare_window";

void FirstPaint(benchmark::State &state, const std::string &name, const std::vector<std::string> &argv,
                const std::string &title)
{
    Guarded(state, [&] {
        TimePairs(state, name, [&] { return TimedStart(argv, title); }, [&] { return TimedStart(kBare, kBareTitle); });
    });
}

void Refusal(benchmark::State &state)
{
    Guarded(state, [&] {
        const TRunning first(Start({PELNAX_EXE}));
        first.Expect(kMainTitle);
        TimePairs(state, "startup/refusal", [&] { return TimedStart({PELNAX_EXE}, "pelnax"); },
                  [&] { return TimedStart(kBare, kBareTitle); });
    });
}

} // namespace

void RegisterStartupBenchmarks()
{
    benchmark::RegisterBenchmark("startup/first-paint", FirstPaint, "startup/first-paint",
                                 std::vector<std::string>{PELNAX_EXE}, kMainTitle)
        ->UseManualTime()->Iterations(2)->Repetitions(12);
    benchmark::RegisterBenchmark("startup/refusal", Refusal)->UseManualTime()->Iterations(2)->Repetitions(12);
    benchmark::RegisterBenchmark("startup/label", FirstPaint, "startup/label",
                                 std::vector<std::string>{BARE_WINDOW_EXE, "label"}, kBareTitle)
        ->UseManualTime()->Iterations(2)->Repetitions(12);
    AddRow({"start-up to first paint", "startup/first-paint", "", TMeasure::Seconds, 1.15});
    AddRow({"second copy to its refusal box", "startup/refusal", "", TMeasure::Seconds, 1.15});
    AddRow({"  bare window with one label (Qt's text)", "startup/label", "", TMeasure::Seconds, NAN});
}
