#!/usr/bin/env bash
# Installs the Debian packages pelnax needs that are missing, then builds it
# with the presets of CMakePresets.json: into build/ (native), build/sanitize/
# (sanitize), build-deb/ (package), build/windows/ (windows) and
# build-windows-zip/ (windows-zip). Sourced by
# run.sh, test.sh, bench.sh, package.sh and package-windows.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Where the presets build.
BUILD="$ROOT/build"
SANITIZE_BUILD="$BUILD/sanitize"
PACKAGE_BUILD="$ROOT/build-deb"
WINDOWS_BUILD="$BUILD/windows"
WINDOWS_ZIP_BUILD="$ROOT/build-windows-zip"

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-qpa-plugins qt6-translations-l10n libgl-dev libxcb1-dev
  libfontconfig-dev
  fonts-ipafont-gothic fonts-noto-cjk
  dpkg-dev file
)
TEST_PACKAGES=(
  libgtest-dev googletest
  xvfb openbox xdotool x11-utils imagemagick weston qt6-wayland xwayland
  dbus-daemon libglib2.0-bin at-spi2-core libatspi2.0-dev
  desktop-file-utils appstream
  clang libclang-rt-14-dev llvm-14 strace acl attr python3
  bindfs exfat-fuse exfatprogs ntfs-3g samba smbclient smbnetfs xfsprogs btrfs-progs e2fsprogs
  libbenchmark-dev libxcb-damage0-dev libxcb-xfixes0-dev valgrind locales
)
# The format check and clang-tidy (.clang-format, .clang-tidy).
LINT_PACKAGES=(
  clang-format clang-tidy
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

# A desktop's automatic updates may hold the package manager's lock for
# minutes: every apt-get waits for it.
apt_get() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

as_root() {
  if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# Wine takes the ANSI code page from the locale: 932 needs a Japanese one;
# the widget tests run in it as the players do.
ensure_japanese_locale() {
  locale -a | grep -qix 'ja_JP.utf8' && return 0
  grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null \
    || echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen
}

# Configures one of the presets, with more cache settings if given, and builds it.
build_preset() {
  local preset=$1
  shift
  (cd "$ROOT" && cmake --preset "$preset" "$@" && cmake --build --preset "$preset")
}

build() { build_preset native "$@"; }

# Everything with AddressSanitizer and UndefinedBehaviorSanitizer, by clang,
# with the fuzz targets.
build_sanitized() { build_preset sanitize "$@"; }

# What a package holds is to be the same bytes from any clone, at any path,
# built at any time: every file's time is the source's, SOURCE_DATE_EPOCH (the
# last commit's unless given), which CPack, zip and Qt's resource compiler
# read from the environment; the compiler writes the source and the build
# folders as names of no machine.
reproducible_build_settings() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null)" ||
      { echo "not a git clone: set SOURCE_DATE_EPOCH to the source's time (seconds since 1970)" >&2; return 1; }
  fi
  export SOURCE_DATE_EPOCH
  # The build folders lie in the source folder; the last map that fits wins.
  PREFIX_MAP_FLAGS="-ffile-prefix-map=$ROOT=. -ffile-prefix-map=$1=build"
}

# The Debian packages, pelnax and pelnax-dev, installed under /usr, where the
# binary looks for its help file, and built with the hardening a
# distribution's build gives every package. Sets DEB and DEV_DEB to the
# packages that CPack made.
package() {
  reproducible_build_settings "$PACKAGE_BUILD"
  # dpkg's own map of the folder it is run from is replaced by ours.
  local flags=(env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath" dpkg-buildflags --get)
  build_preset package "$@" \
    -DCMAKE_CXX_FLAGS="$("${flags[@]}" CPPFLAGS) $("${flags[@]}" CXXFLAGS) $PREFIX_MAP_FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$("${flags[@]}" LDFLAGS)"
  rm -f "$PACKAGE_BUILD/packages.txt"
  (cd "$PACKAGE_BUILD" && cpack -G DEB)
  DEB="$(grep '/pelnax_[^/]*\.deb$' "$PACKAGE_BUILD/packages.txt" 2>/dev/null || true)"
  DEV_DEB="$(grep '/pelnax-dev_[^/]*\.deb$' "$PACKAGE_BUILD/packages.txt" 2>/dev/null || true)"
  [ -f "$DEB" ] && [ -f "$DEV_DEB" ] || { echo "cpack did not make both packages" >&2; return 1; }
}

# The whole utility for Windows (WINDOWS_PRESET: windows, with its tests, or
# windows-zip), built against the Qt for Windows that scripts/windows-qt.sh
# makes once per machine.
build_windows() {
  local qt
  qt="$("$ROOT/scripts/windows-qt.sh" "-j$(nproc)")"
  build_preset "${WINDOWS_PRESET:-windows}" -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" "$@"
}
