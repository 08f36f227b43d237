#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

std::vector<TRow> &Rows()
{
    static std::vector<TRow> rows;
    return rows;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string Format(double value, TMeasure measure)
{
    char text[32];
    if (std::isnan(value))
        return "-";
    if (measure == TMeasure::PeakMemory)
        std::snprintf(text, sizeof text, "%.1f MiB", value / (1 << 20));
    else if (value >= 1)
        std::snprintf(text, sizeof text, "%.3f s", value);
    else if (value >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", value * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f us", value * 1e6);
    return text;
}

std::string CpuModel()
{
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

} // namespace

void AddRow(TRow row)
{
    Rows().push_back(std::move(row));
}

void TCollector::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        if (run.run_type != Run::RT_Iteration)
            continue;
        std::fprintf(stderr, "  %s\n", run.run_name.function_name.c_str()); // progress of a long run
        Samples &samples = FSamples[run.run_name.function_name];
        if (run.error_occurred) {
            samples.error = run.error_message;
            continue;
        }
        const double iterations = static_cast<double>(run.iterations);
        samples.realTime.push_back(run.real_accumulated_time / iterations);
        samples.cpuTime.push_back(run.cpu_accumulated_time / iterations);
        if (auto it = run.counters.find("peak"); it != run.counters.end())
            samples.peak.push_back(it->second.value);
        if (auto it = run.counters.find("size"); it != run.counters.end())
            samples.size.push_back(it->second.value);
    }
}

void TCollector::PrintTable(std::FILE *out) const
{
    std::fprintf(out, "\npelnax against its floors: %u cores, %s; medians of interleaved repetitions\n\n",
                 std::thread::hardware_concurrency(), CpuModel().c_str());
    std::fprintf(out, "%-40s %12s %12s %7s %6s\n", "row", "measured", "floor", "ratio", "goal");
    for (const TRow &row : Rows()) {
        const auto measured = FSamples.find(row.measured);
        const auto floor = FSamples.find(row.floor);
        if (measured == FSamples.end() || (!row.floor.empty() && floor == FSamples.end()))
            continue; // filtered out of this run
        double value = NAN, base = NAN;
        switch (row.measure) {
        case TMeasure::RealTime:
            value = Median(measured->second.realTime);
            base = Median(floor->second.realTime);
            break;
        case TMeasure::CpuTime:
            value = Median(measured->second.cpuTime);
            base = Median(floor->second.cpuTime);
            break;
        case TMeasure::PeakMemory:
            value = Median(measured->second.peak);
            base = Median(measured->second.size);
            break;
        }
        const std::string error = !measured->second.error.empty()
            ? measured->second.error
            : (row.floor.empty() ? std::string() : floor->second.error);
        const double ratio = value / base;
        const char *verdict = !error.empty() || std::isnan(ratio) ? "n/a"
            : std::isnan(row.goal)                               ? "reference"
            : ratio <= row.goal                                  ? "ok"
                                                                 : "MISSED";
        char goal[16] = "-";
        if (!std::isnan(row.goal))
            std::snprintf(goal, sizeof goal, "%.2f", row.goal);
        std::fprintf(out, "%-40s %12s %12s %7.3f %6s  %s%s%s\n", row.label.c_str(),
                     Format(value, row.measure).c_str(), Format(base, row.measure).c_str(), ratio, goal, verdict,
                     error.empty() ? "" : ": ", error.c_str());
    }
    std::fprintf(out, "\nTimes are per run; for memory the floor is the file size.\n");
}
