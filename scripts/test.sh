#!/usr/bin/env bash
# Installs what is missing, builds pelnax with its tests and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build -DPELNAX_BUILD_TESTS=ON
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 300
