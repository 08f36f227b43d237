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

// On a shared machine noise only ever adds time, and in bursts: a 256 MiB
// flush takes 0.4 s or, when another tenant writes too, a second. The lower
// quartile is the undisturbed cost without resting on the single luckiest run.
double LowerQuartile(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const double at = 0.25 * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const double next = below + 1 < values.size() ? values[below + 1] : values[below];
    return values[below] + (at - static_cast<double>(below)) * (next - values[below]);
}

std::string Format(double value, TMeasure measure)
{
    char text[32];
    if (std::isnan(value))
        return "-";
    if (measure == TMeasure::Bytes)
        std::snprintf(text, sizeof text, "%.1f MiB", value / (1 << 20));
    else if (measure == TMeasure::Pixels)
        std::snprintf(text, sizeof text, "%.0f px", value);
    else if (measure == TMeasure::Instructions)
        std::snprintf(text, sizeof text, "%.3f M", value / 1e6);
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

void TimePairs(benchmark::State &state, const std::string &name, const std::function<double()> &pelnax,
               const std::function<double()> &floor)
{
    // Whoever goes first meets what the run before left behind; the turns go on
    // from one repetition to the next, as a repetition may be a single pair.
    static std::map<std::string, unsigned> turns;
    unsigned &turn = turns[name];
    double measured = 0, base = 0;
    for (auto _ : state) {
        double p, f;
        if (turn++ % 2) {
            p = pelnax();
            f = floor();
        } else {
            f = floor();
            p = pelnax();
        }
        measured += p;
        base += f;
        state.SetIterationTime(p + f);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["measured"] = measured / iterations;
    state.counters["floor"] = base / iterations;
}

void TCollector::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        if (run.run_type != Run::RT_Iteration)
            continue;
        std::fprintf(stderr, "  %s\n", run.run_name.function_name.c_str()); // progress of a long run
        TSamples &samples = FSamples[run.run_name.function_name];
        if (run.error_occurred) {
            samples.Error = run.error_message;
            continue;
        }
        samples.CpuTime.push_back(run.cpu_accumulated_time / static_cast<double>(run.iterations));
        if (auto it = run.counters.find("measured"); it != run.counters.end())
            samples.Measured.push_back(it->second.value);
        if (auto it = run.counters.find("floor"); it != run.counters.end())
            samples.Floor.push_back(it->second.value);
    }
}

void TCollector::PrintTable(std::FILE *out) const
{
    std::fprintf(out, "\npelnax against its floors: %u cores, %s\n\n", std::thread::hardware_concurrency(),
                 CpuModel().c_str());
    std::fprintf(out, "%-48s %12s %12s %7s %6s\n", "row", "measured", "floor", "ratio", "goal");
    for (const TRow &row : Rows()) {
        const auto measured = FSamples.find(row.Benchmark);
        const auto floor = FSamples.find(row.Floor);
        const bool twoBenchmarks = row.Measure == TMeasure::CpuTime;
        if (measured == FSamples.end() || (twoBenchmarks && floor == FSamples.end()))
            continue; // filtered out of this run
        const TSamples &s = measured->second;
        const double value = LowerQuartile(twoBenchmarks ? s.CpuTime : s.Measured);
        const double base = LowerQuartile(twoBenchmarks ? floor->second.CpuTime : s.Floor);
        const double ratio = value / base;
        const std::string error = !measured->second.Error.empty() ? measured->second.Error
            : twoBenchmarks                                       ? floor->second.Error
                                                                  : std::string();
        const char *verdict = !error.empty() || std::isnan(ratio) ? "n/a"
            : std::isnan(row.Goal)                                ? "reference"
            : ratio <= row.Goal                                   ? "ok"
                                                                  : "MISSED";
        char goal[16] = "-";
        if (!std::isnan(row.Goal))
            std::snprintf(goal, sizeof goal, "%.2f", row.Goal);
        std::fprintf(out, "%-48s %12s %12s %7.3f %6s  %s%s%s\n", row.Label.c_str(),
                     Format(value, row.Measure).c_str(), Format(base, row.Measure).c_str(), ratio, goal, verdict,
                     error.empty() ? "" : ": ", error.c_str());
    }
    std::fprintf(out,
                 "\nLower quartiles over the repetitions, which ran interleaved with all others; the file and\n"
                 "start-up rows ran the program and its floor side by side, in turns. A time is one run.\n"
                 "The floor of memory is the file size, of an area the picture's. M: million\n"
                 "instructions, counted by callgrind.\n");
}
