#!/usr/bin/env bash
# Installs what is missing, builds pelnax with its tests and runs every test:
# once as built for use, once with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), which build also runs each fuzz target for a bounded time.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
status=0
build -DPELNAX_BUILD_TESTS=ON
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 300 || status=1

SANITIZE_BUILD="${PELNAX_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
export UBSAN_OPTIONS=print_stacktrace=1
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
cmake -S "$ROOT" -B "$SANITIZE_BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DPELNAX_BUILD_TESTS=ON -DPELNAX_SANITIZE=ON -DPELNAX_BUILD_FUZZERS=ON
cmake --build "$SANITIZE_BUILD"
# The end-to-end tests drive the real binary on a desktop: once, above, is enough.
ctest --test-dir "$SANITIZE_BUILD" --output-on-failure -j "$(nproc)" --timeout 300 -LE e2e || status=1
exit $status
