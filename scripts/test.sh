#!/usr/bin/env bash
# Installs what is missing, builds pelnax with its tests and runs every test.
# The benchmarks are built too, so that they keep building, but not run.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build -DPELNAX_BUILD_TESTS=ON -DPELNAX_BUILD_BENCH=ON
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 300
