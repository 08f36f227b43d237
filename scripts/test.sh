#!/usr/bin/env bash
# scripts/test.sh [STAGE...]: installs what is missing and runs the stages
# named, by default all six, in this order:
#   native    builds pelnax, its tests and its benchmarks into build/
#             and runs every test; the benchmarks only build
#   sanitize  builds everything again into build/sanitize/, by clang with
#             AddressSanitizer and UndefinedBehaviorSanitizer, and runs the
#             unit and widget tests and each fuzz target for a bounded time
#   package   builds the Debian packages pelnax and pelnax-dev, checks them
#             with lintian, builds them again from a copy of the tree at
#             another path and compares the two bit for bit, installs
#             pelnax-dev alone and builds the example program against it,
#             installs pelnax, asks it for --help and --version without a
#             display, starts it from its menu entry (also with a save, as
#             the file manager does), checks the save file type it brings,
#             and removes both packages again
#   windows   builds the whole utility for Windows, against a Qt for Windows
#             cross-built once per machine (scripts/windows-qt.sh), runs its
#             unit and widget tests under Wine, and tries its zip whole under
#             Wine on a desktop of its own (screenshots in build/wine-screenshots/)
#   mutants   applies each one-line mutation of tests/mutants/mutants.txt to
#             a copy of the tree in build/mutants/, builds only what changed
#             and runs the tests of the write, which must fail on every one
#   lint      checks that every tracked C++ file is as clang-format
#             (.clang-format) writes it, runs clang-tidy (.clang-tidy) on
#             platform/core, components and commands, and checks the
#             documents' paths, links and test patterns against the tree
# Every stage builds with warnings as errors. A stage that fails does not
# stop the later ones. The last lines say how each stage ended; the exit
# status has one bit for each stage that failed: 1 native, 2 sanitize,
# 4 package, 8 windows, 16 mutants, 32 lint.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"

STAGES=(native sanitize package windows mutants lint)

# One target of the native build, configured first when no stage did.
build_target() {
  [ -f "$BUILD/CMakeCache.txt" ] || (cd "$ROOT" && cmake --preset native)
  cmake --build "$BUILD" --target "$1"
}

stage_native() {
  install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
  ensure_japanese_locale # the widget tests run in it too
  build -DPELNAX_BUILD_BENCH=ON -DPELNAX_WERROR=ON
  (cd "$ROOT" && ctest --preset native -j "$(nproc)")
}

stage_sanitize() {
  install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
  ensure_japanese_locale
  export UBSAN_OPTIONS=print_stacktrace=1
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
  build_sanitized -DPELNAX_WERROR=ON
  (cd "$ROOT" && ctest --preset sanitize -j "$(nproc)")
}

stage_package() {
  install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_TEST_PACKAGES[@]}"
  # With the distribution's flags (_FORTIFY_SOURCE, -O2), which warn of
  # their own, and warnings as errors all the same.
  package -DPELNAX_WERROR=ON
  local deb
  for deb in "$DEB" "$DEV_DEB"; do
    "$ROOT/tests/install/lint_package.sh" "$deb"
  done
  "$ROOT/tests/install/check_reproducible.sh" "$ROOT" "$PACKAGE_BUILD/packages.txt" -DPELNAX_WERROR=ON
  # What drives the installed program is built with the native tests.
  build_target installed_smoke
  local package
  for package in pelnax pelnax-dev; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
      echo "Note: the installed $package package is replaced for this test and removed afterwards"
    fi
  done
  # Whichever of the two dpkg knows, in any state; apt knows no other.
  remove_packages() {
    local known=() package
    for package in pelnax pelnax-dev; do
      dpkg-query -W "$package" >/dev/null 2>&1 && known+=("$package")
    done
    [ ${#known[@]} -eq 0 ] || apt_get purge -y -qq "${known[@]}" >/dev/null
  }
  trap remove_packages EXIT
  remove_packages

  # The components for other programs come without the program or its GUI.
  [ -z "$(dpkg-deb -f "$DEV_DEB" Depends)" ] ||
    { echo "FAIL: pelnax-dev depends on $(dpkg-deb -f "$DEV_DEB" Depends)" >&2; return 1; }
  apt_get install -y -qq "$DEV_DEB" >/dev/null
  cmake -DEXAMPLE="$ROOT/examples/patch-one-byte" -DPREFIX=/usr -DWORK="$PACKAGE_BUILD/example" -DGENERATOR=Ninja \
    -DCXX=g++ -P "$ROOT/tests/install/build_example.cmake"

  apt_get install -y -qq "$DEB" >/dev/null
  local installed entry
  mapfile -t installed < <(dpkg-query -L pelnax pelnax-dev)
  "$ROOT/tests/install/check_options.sh" /usr/bin/pelnax "$(dpkg-deb -f "$DEB" Version)"
  entry=$(printf '%s\n' "${installed[@]}" | grep '^/usr/share/applications/.*\.desktop$')
  "$BUILD/tests/install/installed_smoke" "$entry"
  "$ROOT/tests/install/check_file_type.sh" "$(printf '%s\n' "${installed[@]}" | grep '^/usr/share/mime/packages/.*\.xml$')" "$entry"
  remove_packages
  trap - EXIT
  local left=() path
  for path in "${installed[@]}"; do
    # Shared directories such as /usr/share/icons stay; the packages' own
    # (/usr/include/pelnax, …/cmake/PelnaxComponents) go.
    [ -d "$path" ] && [[ ${path,,} != *pelnax* ]] && continue
    if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
  done
  if dpkg-query -W -f='${Status}' pelnax pelnax-dev 2>/dev/null | grep -q 'ok installed' || [ ${#left[@]} -gt 0 ]; then
    echo "FAIL: removing the packages left pelnax installed: ${left[*]}" >&2
    return 1
  fi
  echo "PASS: $(basename "$DEB") and $(basename "$DEV_DEB") are the same from another path, install, the example builds against pelnax-dev alone, pelnax answers --help and --version and starts from its menu entry, and both are removed cleanly"
}

stage_mutants() {
  install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
  python3 "$ROOT/tests/mutants/run_mutants.py" "$ROOT" "$BUILD/mutants"
}

stage_windows() {
  install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}"
  ensure_japanese_locale
  # Wine in a prefix of the build's own; whatever is left of it goes with us.
  export WINEPREFIX="$WINDOWS_BUILD/wineprefix"
  trap 'wineserver -k 2>/dev/null || true' EXIT
  mkdir -p "$WINDOWS_BUILD"
  "$ROOT/scripts/wine.sh" wineboot --init
  build_windows -DPELNAX_WERROR=ON
  local passed=true
  (cd "$ROOT" && ctest --preset windows -j "$(nproc)") || passed=false
  wineserver -w
  "$ROOT/scripts/package-windows.sh"
  # The zip is driven from Linux, by a test built with the native ones.
  build_target wine_zip_tests
  "$BUILD/tests/e2e/wine_zip_tests" "$WINDOWS_ZIP_BUILD"/pelnax-*-win64.zip "$BUILD/wine-screenshots" || passed=false
  $passed
}

# Each check runs, whichever failed before it.
stage_lint() {
  install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${LINT_PACKAGES[@]}"
  # clang-tidy reads the native build's compile_commands.json, which a build
  # configured before the preset asked for it lacks; the documents' test
  # patterns are matched against the built tests.
  [ -f "$BUILD/compile_commands.json" ] || (cd "$ROOT" && cmake --preset native)
  cmake --build "$BUILD"
  local passed=true
  (cd "$ROOT" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror --ferror-limit=1) || passed=false
  run-clang-tidy -p "$BUILD" -quiet -j "$(nproc)" "^$ROOT/(platform/core|components|commands)/" || passed=false
  "$ROOT/scripts/check-docs.sh" "$BUILD" || passed=false
  $passed
}

[ $# -eq 0 ] && set -- "${STAGES[@]}"
for stage in "$@"; do
  [[ " ${STAGES[*]} " == *" $stage "* ]] || { echo "usage: $0 [${STAGES[*]}]..." >&2; exit 64; }
done

set +e
status=0
summary=()
for stage in "$@"; do
  echo "=== stage $stage"
  started=$SECONDS
  # A stage of its own: its first failure ends it, and only it.
  (set -e; "stage_$stage")
  result=$?
  took="$((SECONDS - started)) s"
  if [ $result -eq 0 ]; then
    summary+=("PASS  $stage ($took)")
  else
    summary+=("FAIL  $stage ($took, status $result)")
    for bit in "${!STAGES[@]}"; do
      [ "${STAGES[$bit]}" = "$stage" ] && status=$((status | 1 << bit))
    done
  fi
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
