#!/usr/bin/env bash
# Installs the Debian packages pelnax needs that are missing, then builds it
# into build/ (and the Windows build into build/win64/). Sourced by run.sh and
# test.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${PELNAX_BUILD_DIR:-$ROOT/build}"
WINDOWS_BUILD="$BUILD/win64"

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev libxcb1-dev
  fonts-ipafont-gothic fonts-noto-cjk
)
TEST_PACKAGES=(
  libgtest-dev googletest
  xvfb openbox xdotool x11-utils imagemagick
  dbus-daemon libglib2.0-bin at-spi2-core libatspi2.0-dev
)
# The core and components built for Windows and tested under Wine.
WINDOWS_TEST_PACKAGES=(
  g++-mingw-w64-x86-64-posix wine wine64 locales
)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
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

# The core, the components and their unit tests as Windows executables.
build_windows() {
  cmake -S "$ROOT" -B "$WINDOWS_BUILD" -G Ninja -DPELNAX_BUILD_GUI=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" "$@"
  cmake --build "$WINDOWS_BUILD"
}
