// The about box: the processor time of one animation frame, and of a whole
// tick of the open dialog, against the least a frame can cost; and how much
// of the dialog each tick repaints.

#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <functional>

#include "about_floor.h"
#include "benches.h"
#include "instructions.h"
#include "report.h"
#include "workspace.h"

namespace {

constexpr int kProbeTicks = 20;

// Processor time of `work` on this thread, in seconds.
double CpuTimeOf(const std::function<void()> &work)
{
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const double start = now();
    work();
    return now() - start;
}

// A frame of the dialog's and one of the floor's, in turns.
void Frames(benchmark::State &state)
{
    TfrmAboutMan dialog;
    dialog.Timer1.stop(); // frames on demand only
    TFloorFrame frame(dialog);
    TimePairs(
        state, "about/frame", [&] { return CpuTimeOf([&] { dialog.Timer1Timer(); }); },
        [&] { return CpuTimeOf([&] { frame.Draw(); }); });
}

// Runs `window` with its `timer` for the iterations, one tick each: the frame,
// its repaint, and whatever the window does while it waits for the next. Every
// tick starts, as on the desktop, after 100 ms of doing nothing, with the
// processor's caches gone cold. All of it on one core, the last this run may
// use, so that no tick finds itself on a core whose caches it has never seen.
void TimeTicks(benchmark::State &state, QTimer &timer, QWidget &window, const QSize &picture)
{
    const TOnCore pinned(AllowedCores().back());
    TTickWatch watch(timer, window);
    window.show();
    for (int i = 0; i < 3; ++i) // the first show paints the whole window
        watch.WaitForTick();
    long area = 0;
    for (auto _ : state) {
        watch.WaitForTick();
        area = std::max(area, watch.LastArea);
    }
    state.counters["measured"] = static_cast<double>(area);
    state.counters["floor"] = static_cast<double>(picture.width() * picture.height());
}

void TickPelnax(benchmark::State &state)
{
    TfrmAboutMan dialog;
    TimeTicks(state, dialog.Timer1, dialog, dialog.pbxView->size());
}

void TickFloor(benchmark::State &state)
{
    TfrmAboutMan dialog;
    TFloorWindow floor(dialog);
    TimeTicks(state, floor.Timer, floor.Window, floor.PictureSize());
}

// The instructions of a tick, the program's and its floor's in turns, each
// counted by callgrind in a process of its own over the probe's ticks.
void CountedTicks(benchmark::State &state)
{
    auto count = [](const char *mode) {
        static int runs = 0;
        const std::string out = WorkDir() + "/tick-" + std::to_string(++runs) + ".callgrind";
        RunForOutput(UnderCallgrind({ABOUT_PROBE, mode, std::to_string(kProbeTicks)}, out), Environment({}));
        return FirstDumpInstructions(out) / kProbeTicks;
    };
    try {
        double measured = 0, base = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            measured += count("pelnax");
            base += count("floor");
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["measured"] = measured / static_cast<double>(state.iterations());
        state.counters["floor"] = base / static_cast<double>(state.iterations());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

} // namespace

void RegisterAboutBenchmarks()
{
    benchmark::RegisterBenchmark("about/frame", Frames)->UseManualTime()->MinTime(0.2)->Repetitions(16);
    benchmark::RegisterBenchmark("about/tick/floor", TickFloor)
        ->MeasureProcessCPUTime()
        ->Iterations(20)
        ->Repetitions(12);
    benchmark::RegisterBenchmark("about/tick/pelnax", TickPelnax)
        ->MeasureProcessCPUTime()
        ->Iterations(20)
        ->Repetitions(12);
    benchmark::RegisterBenchmark("about/tick/instructions", CountedTicks)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
    AddRow({"about box frame (Timer1Timer), CPU", "about/frame", "", TMeasure::Seconds, 1.20});
    AddRow(
        {"about box open, CPU each 100 ms tick", "about/tick/pelnax", "about/tick/floor", TMeasure::CpuTime, 1.20});
    AddRow({"  in instructions", "about/tick/instructions", "", TMeasure::Instructions, 1.20});
    AddRow({"about box open, area repainted a tick", "about/tick/pelnax", "", TMeasure::Pixels, 1.00});
}
