#pragma once
// Instructions counted beside the clock. This guest's processor has no
// counters for perf_event_open, so callgrind counts them: slow, but the same
// from one run to the next, whatever else the machine does meanwhile.

#include <chrono>
#include <string>
#include <vector>

// `argv` run under callgrind, its counts written to `out` (and each dump to
// `out`.1, `out`.2 ...), with callgrind's `options` added.
std::vector<std::string> UnderCallgrind(const std::vector<std::string> &argv, const std::string &out,
                                        const std::vector<std::string> &options = {});

// The instructions of the first dump of a run under callgrind, once it has
// been written whole; the dumps are removed. Throws after `timeout`.
double FirstDumpInstructions(const std::string &out, std::chrono::seconds timeout = std::chrono::seconds(120));
