#!/usr/bin/env bash
# Installs what is missing, builds pelnax with its benchmarks and runs them all,
# printing one table of ratios against floors measured in the same run.
# Google Benchmark's flags pass through (--benchmark_filter=write ...).
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build -DPELNAX_BUILD_TESTS=OFF -DPELNAX_BUILD_BENCH=ON
exec "$BUILD/bench/pelnax_bench" "$@"
