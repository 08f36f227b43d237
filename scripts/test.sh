#!/usr/bin/env bash
# Installs what is missing, builds pelnax with its tests and runs every test;
# then again with AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# where each fuzz target also runs for a bounded time; then builds the Debian
# package, checks it with lintian, installs it on this machine, starts the
# installed pelnax from its menu entry (also with a save, as the file manager
# does), checks the save file type it brings and removes the package again;
# then builds the whole utility for Windows, against a Qt for Windows
# cross-built once per machine from Debian's source (scripts/windows-qt.sh),
# runs its unit and widget tests under Wine, and tries its zip whole under
# Wine on a desktop of its own (screenshots in build/wine-screenshots/). The
# benchmarks are built too, so that they keep building, but not run.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_TEST_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}"
ensure_japanese_locale
status=0
build -DPELNAX_BUILD_TESTS=ON -DPELNAX_BUILD_BENCH=ON
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 300 || status=1

export UBSAN_OPTIONS=print_stacktrace=1
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
build_sanitized
# The end-to-end tests drive the real binary on a desktop: once, above, is enough.
ctest --test-dir "$SANITIZE_BUILD" --output-on-failure -j "$(nproc)" --timeout 300 -LE e2e || status=1

package
"$ROOT/tests/install/lint_package.sh" "$DEB" || status=1
dpkg-query -W -f='${Status}' pelnax 2>/dev/null | grep -q 'ok installed' &&
  echo "Note: the installed pelnax package is replaced for this test and removed afterwards"
remove_package() { as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq pelnax >/dev/null; }
trap remove_package EXIT
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$DEB" >/dev/null
mapfile -t installed < <(dpkg-query -L pelnax)
entry=$(printf '%s\n' "${installed[@]}" | grep '^/usr/share/applications/.*\.desktop$')
"$BUILD/tests/install/installed_smoke" "$entry"
"$ROOT/tests/install/check_file_type.sh" "$(printf '%s\n' "${installed[@]}" | grep '^/usr/share/mime/packages/.*\.xml$')" "$entry"
remove_package
trap - EXIT
left=()
for path in "${installed[@]}"; do
  # Shared directories such as /usr/share/icons stay; the package's own go.
  [ -d "$path" ] && [ "$path" != /usr/share/pelnax ] && continue
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
if dpkg-query -W -f='${Status}' pelnax 2>/dev/null | grep -q 'ok installed' || [ ${#left[@]} -gt 0 ]; then
  echo "FAIL: removing the package left pelnax installed: ${left[*]}" >&2
  exit 1
fi
echo "PASS: $(basename "$DEB") installs, starts from its menu entry and is removed cleanly"

# Wine in a prefix of the build's own; whatever is left of it goes with us.
export WINEPREFIX="$WINDOWS_BUILD/wineprefix"
trap 'wineserver -k 2>/dev/null || true' EXIT
mkdir -p "$WINDOWS_BUILD"
"$ROOT/scripts/wine.sh" wineboot --init
build_windows
ctest --test-dir "$WINDOWS_BUILD" --output-on-failure -j "$(nproc)" --timeout 300 || status=1
wineserver -w
"$ROOT/scripts/package-windows.sh"
"$BUILD/tests/e2e/wine_zip_tests" "$ROOT"/build-win64/pelnax-*-win64.zip "$BUILD/wine-screenshots" || status=1
exit $status
