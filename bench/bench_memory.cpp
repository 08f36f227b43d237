// Peak resident memory of loading and writing a 256 MiB save, each run in a
// fresh process so that nothing earlier in the run lowers or raises the peak.

#include <benchmark/benchmark.h>
#include <stdexcept>

#include "benches.h"
#include "report.h"
#include "workspace.h"

namespace {

constexpr std::size_t kSize = 256 << 20;

void MeasurePeak(benchmark::State &state, const char *mode)
{
    try {
        static const std::string path = MakeSaveFile("memory.ztv", kSize);
        for (auto _ : state) {
            Unpatch(path);
            const std::string peak = RunForOutput({MEMORY_PROBE, mode, path}, Environment({}));
            state.counters["measured"] = std::stod(peak);
            state.counters["floor"] = static_cast<double>(kSize);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

} // namespace

void RegisterMemoryBenchmarks()
{
    for (const char *mode : {"pelnax", "floor"})
        benchmark::RegisterBenchmark((std::string("memory/") + mode).c_str(), MeasurePeak, mode)
            ->Iterations(1)
            ->Repetitions(3);
    AddRow({"peak memory, load+write 256 MiB", "memory/pelnax", "", TMeasure::Bytes, 1.05});
    AddRow({"  the floor program, same work", "memory/floor", "", TMeasure::Bytes, 1.05});
}
