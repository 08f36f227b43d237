#!/usr/bin/env bash
# Installs the Debian packages pelnax needs that are missing, then builds it
# into build/ (and the Windows build into build/win64/, the sanitizer build
# into build/sanitize/). Sourced by run.sh, test.sh and package.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${PELNAX_BUILD_DIR:-$ROOT/build}"
WINDOWS_BUILD="$BUILD/win64"
SANITIZE_BUILD="$BUILD/sanitize"

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-qpa-plugins qt6-translations-l10n libgl-dev libxcb1-dev
  fonts-ipafont-gothic fonts-noto-cjk
  dpkg-dev file
)
TEST_PACKAGES=(
  libgtest-dev googletest
  xvfb openbox xdotool x11-utils imagemagick weston qt6-wayland xwayland
  dbus-daemon libglib2.0-bin at-spi2-core libatspi2.0-dev
  desktop-file-utils appstream
  clang libclang-rt-14-dev llvm-14 strace acl attr
  libbenchmark-dev libxcb-damage0-dev
)
# The Debian package checked as a distribution checks it, and the file type
# it installs as the desktop sees it.
PACKAGE_TEST_PACKAGES=(
  lintian shared-mime-info xdg-utils
)
# The whole utility built for Windows (its Qt from Debian's source package,
# scripts/windows-qt.sh) and zipped (scripts/package-windows.sh).
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix dpkg-dev xz-utils zip
)
# Its tests under Wine; the zip's on a desktop of its own (chattr, from
# e2fsprogs, denies it a folder for real).
WINDOWS_TEST_PACKAGES=(
  "${WINDOWS_PACKAGES[@]}" wine wine64 locales unzip xvfb openbox xdotool xclip x11-utils imagemagick e2fsprogs
)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

as_root() {
  if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# Wine takes the ANSI code page from the locale: 932 needs a Japanese one.
ensure_japanese_locale() {
  locale -a | grep -qix 'ja_JP.utf8' && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null \
    || echo 'ja_JP.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen
}

build() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja "$@"
  cmake --build "$BUILD"
}

# Everything with AddressSanitizer and UndefinedBehaviorSanitizer, by clang,
# with the fuzz targets.
build_sanitized() {
  cmake -S "$ROOT" -B "$SANITIZE_BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DPELNAX_BUILD_TESTS=ON -DPELNAX_SANITIZE=ON -DPELNAX_BUILD_FUZZERS=ON "$@"
  cmake --build "$SANITIZE_BUILD"
}

# The Debian package installs under /usr, where the binary looks for its help file.
DEB="$ROOT/build-deb/pelnax_1.00_amd64.deb"
package() {
  local BUILD="$ROOT/build-deb"
  # Built with the hardening a distribution's build gives every package.
  local flags=(env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get)
  build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DPELNAX_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$("${flags[@]}" CPPFLAGS) $("${flags[@]}" CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$("${flags[@]}" LDFLAGS)"
  (cd "$BUILD" && cpack -G DEB)
  [ -f "$DEB" ] || { echo "cpack did not make $DEB" >&2; return 1; }
}

# The whole utility for Windows (with its tests unless told otherwise), built
# against the Qt for Windows that scripts/windows-qt.sh makes once per machine.
build_windows() {
  local qt
  qt="$("$ROOT/scripts/windows-qt.sh" "-j$(nproc)")"
  cmake -S "$ROOT" -B "$WINDOWS_BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" "$@"
  cmake --build "$WINDOWS_BUILD"
}
