#pragma once
// Each file of benchmarks registers its benchmarks and the rows they make.

void RegisterFileBenchmarks();
void RegisterMemoryBenchmarks();
void RegisterStartupBenchmarks();
void RegisterAboutBenchmarks();
