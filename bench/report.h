#pragma once
// One table for the whole run: each row the median of a measurement over the
// median of its floor, taken from repetitions interleaved in the same run.

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

enum class TMeasure {
    RealTime,   // wall-clock time per iteration
    CpuTime,    // processor time per iteration
    PeakMemory, // counter "peak" over counter "size" of the same run
};

struct TRow {
    std::string label;
    std::string measured; // benchmark names
    std::string floor;    // empty for PeakMemory: the floor is the file size
    TMeasure measure;
    double goal;          // the ratio must not exceed this; NAN for a row that explains others
};

// Rows appear in the order they are added.
void AddRow(TRow row);

// Keeps every repetition of every benchmark; prints nothing.
class TCollector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override;

    void PrintTable(std::FILE *out) const;

private:
    struct Samples {
        std::vector<double> realTime, cpuTime, peak, size;
        std::string error;
    };
    std::map<std::string, Samples> FSamples;
};
