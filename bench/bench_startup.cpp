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

// Starts `exe` and waits for its first paint; the very first start of each
// program only fills the caches and is not counted.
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

void Guarded(benchmark::State &state, const std::function<void()> &body)
{
    try {
        body();
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void FirstPaint(benchmark::State &state, const std::vector<std::string> &argv, const std::string &title)
{
    Guarded(state, [&] {
        for (auto _ : state) {
            const TRunning running(Start(argv));
            running.Expect(title);
            state.SetIterationTime(running.painted.time.count());
        }
    });
}

void Refusal(benchmark::State &state)
{
    Guarded(state, [&] {
        const TRunning first(Start({PELNAX_EXE}));
        first.Expect(kMainTitle);
        for (auto _ : state) {
            const TRunning second(Start({PELNAX_EXE}));
            second.Expect("pelnax");
            state.SetIterationTime(second.painted.time.count());
        }
    });
}

} // namespace

void RegisterStartupBenchmarks()
{
    using Args = std::vector<std::string>;
    const std::string bare = "bare_window";
    benchmark::RegisterBenchmark("startup/floor", FirstPaint, Args{BARE_WINDOW_EXE}, bare)
        ->UseManualTime()->Iterations(1)->Repetitions(20);
    benchmark::RegisterBenchmark("startup/label", FirstPaint, Args{BARE_WINDOW_EXE, "label"}, bare)
        ->UseManualTime()->Iterations(1)->Repetitions(20);
    benchmark::RegisterBenchmark("startup/pelnax", FirstPaint, Args{PELNAX_EXE}, kMainTitle)
        ->UseManualTime()->Iterations(1)->Repetitions(20);
    benchmark::RegisterBenchmark("startup/refusal", Refusal)->UseManualTime()->Iterations(1)->Repetitions(20);
    AddRow({"start-up to first paint", "startup/pelnax", "startup/floor", TMeasure::RealTime, 1.15});
    AddRow({"second copy to its refusal box", "startup/refusal", "startup/floor", TMeasure::RealTime, 1.15});
    AddRow({"  bare window with one label (Qt's text)", "startup/label", "startup/floor", TMeasure::RealTime, NAN});
}
