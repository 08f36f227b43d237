#!/usr/bin/env bash
# Installs what is missing, builds pelnax with its tests and runs every test;
# then builds the core and components for Windows and runs their unit tests
# under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}"
ensure_japanese_locale
build -DPELNAX_BUILD_TESTS=ON
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 300

# Wine in a prefix of the build's own; whatever is left of it goes with us.
export WINEPREFIX="$WINDOWS_BUILD/wineprefix"
trap 'wineserver -k 2>/dev/null || true' EXIT
mkdir -p "$WINDOWS_BUILD"
"$ROOT/scripts/wine.sh" wineboot --init
build_windows
ctest --test-dir "$WINDOWS_BUILD" --output-on-failure -j "$(nproc)" --timeout 300
wineserver -w
