#pragma once
// One table for the whole run: each row a measurement against its floor, both
// taken in the same run, their repetitions interleaved with all the others.

#include <benchmark/benchmark.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

enum class TMeasure {
    // Counters "measured" and "floor" of one benchmark:
    Seconds,      // times of the program and its floor run side by side (TimePairs)
    Bytes,        // a peak against the size it must not exceed much
    Pixels,       // an area against the area it must not exceed
    Instructions, // instructions of the program and its floor, counted side by side
    // The processor time per iteration of two benchmarks, the second the floor.
    CpuTime,
};

struct TRow {
    std::string Label;
    std::string Benchmark;
    std::string Floor; // the floor's benchmark, for CpuTime only
    TMeasure Measure;
    double Goal; // the ratio must not exceed this; NAN for a row that explains others
};

// Rows appear in the order they are added.
void AddRow(TRow row);

// Times one run of the program's work and one of its floor's in each
// iteration, taking turns at going first, so that both meet the machine in
// the same state, and a noisy stretch of time is not one side's alone. Each
// function times its own run, by the clock or in processor time, and returns
// the seconds, so that it can leave its preparation out. `name` is the
// benchmark's. Needs UseManualTime.
void TimePairs(benchmark::State &state, const std::string &name, const std::function<double()> &pelnax,
               const std::function<double()> &floor);

// Keeps every repetition of every benchmark; prints progress only.
class TCollector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override;

    void PrintTable(std::FILE *out) const;

private:
    struct TSamples {
        std::vector<double> CpuTime, Measured, Floor;
        std::string Error;
    };
    std::map<std::string, TSamples> FSamples;
};
