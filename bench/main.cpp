// Runs every benchmark, each repetition interleaved with the others, and
// prints one table of ratios against the floors measured in the same run.
// Google Benchmark's own flags (--benchmark_filter=...) pass through.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

#include "benches.h"
#include "platform/qt/application.h"
#include "report.h"
#include "workspace.h"

int main(int argc, char *argv[])
{
    // Every program measured here, this one included, keeps its single-instance
    // marker and its placement store to this run.
    const std::string runtime = WorkDir() + "/runtime", config = WorkDir() + "/config";
    ::mkdir(runtime.c_str(), 0700);
    ::mkdir(config.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;

    TApplication application(count, args.data());
    // Only the table is ours to print; what Qt says on the way would break it up.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    RegisterFileBenchmarks();
    RegisterMemoryBenchmarks();
    RegisterStartupBenchmarks();
    RegisterAboutBenchmarks();

    TCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    collector.PrintTable(stdout);
    benchmark::Shutdown();
    return 0;
}
