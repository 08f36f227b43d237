#!/usr/bin/env bash
# Builds the Qt for Windows that the Windows build of pelnax links to, from
# Debian's own source package of the host's Qt, with the project's mingw-w64
# toolchain, and installs it into a cache outside the source tree:
#   ${XDG_CACHE_HOME:-~/.cache}/pelnax/qt6-win64-VERSION-gccVERSION-KEY
# KEY is taken from the toolchain file and the configure flags, so a change
# to either builds anew; an installed Qt is reused. Prints the prefix as the
# last line of its output; progress goes to stderr.
#   scripts/windows-qt.sh [-jN]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
JOBS="${1:-}"
say() { echo "windows-qt: $*" >&2; }
fail() { say "$*"; exit 1; }

QT_VERSION="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null)" ||
  fail "the host's Qt (qt6-base-dev) is not installed: its tools do the code generation"
GCC_VERSION="$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null)" ||
  fail "the mingw-w64 compiler (g++-mingw-w64-x86-64-posix) is not installed"

# Only what the utility and its tests use. Direct2D and DirectWrite 3 go
# together: Qt 6.4's Gui builds the DirectWrite font database only with
# Direct2D. Tablet events would need wintab.h, which neither Debian's source
# nor mingw-w64 has.
CONFIGURE_FLAGS=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
  -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
)
KEY="$( (printf '%s\n' "${CONFIGURE_FLAGS[@]}"; cat "$TOOLCHAIN") | sha256sum | cut -c1-12)"
CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/pelnax"
PREFIX="$CACHE/qt6-win64-$QT_VERSION-gcc$GCC_VERSION-$KEY"
# Written last, so a build cut short is never taken for a finished one.
STAMP="$PREFIX/.complete"

mkdir -p "$CACHE"
exec 9>"$CACHE/.lock"
flock 9 || fail "cannot lock $CACHE"
if [ -f "$STAMP" ]; then
  say "reusing $PREFIX"
  echo "$PREFIX"
  exit 0
fi

WORK="$CACHE/work-$KEY"
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK/lists/partial"
start=$SECONDS

# The source comes from the archive and suite the host's Qt was installed
# from, through an apt configuration of our own; the system's stays as it is.
read -r ARCHIVE SUITE < <(apt-cache policy qt6-base-dev |
  awk '/^ \*\*\*/ { mine = 1; next } mine && $2 ~ /^https?:/ { split($3, s, "/"); print $2, s[1]; exit }') || true
[ -n "${ARCHIVE:-}" ] || fail "cannot tell which archive the host's Qt came from (apt-cache policy qt6-base-dev)"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $ARCHIVE $SUITE main" > "$WORK/sources.list"
APT=(apt-get -q -o Dir::Etc::SourceList="$WORK/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$WORK/lists" -o Dir::Cache::archives="$WORK")
say "fetching the source of qt6-base $QT_VERSION from $ARCHIVE $SUITE"
"${APT[@]}" update >"$WORK/apt.log" 2>&1 ||
  fail "cannot read the source index of $ARCHIVE $SUITE (see $WORK/apt.log)"
(cd "$WORK" && "${APT[@]}" source --download-only "qt6-base=$QT_VERSION" >>"$WORK/apt.log" 2>&1) ||
  fail "cannot download the source package qt6-base $QT_VERSION (see $WORK/apt.log)"
say "unpacking"
(cd "$WORK" && dpkg-source --no-check -x qt6-base_*.dsc src >>"$WORK/apt.log" 2>&1) ||
  fail "cannot unpack the source package (see $WORK/apt.log)"

say "configuring (log: $WORK/configure.log)"
cmake -S "$WORK/src" -B "$WORK/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" "${CONFIGURE_FLAGS[@]}" >"$WORK/configure.log" 2>&1 ||
  fail "configuring Qt failed (see $WORK/configure.log)"
say "building, $(($SECONDS - start)) s so far (log: $WORK/build.log)"
# Ninja's progress, one line in a hundred steps, so a long build shows it lives.
set +e
cmake --build "$WORK/build" -- $JOBS 2>&1 | tee "$WORK/build.log" |
  awk -v step=0 'match($0, /^\[[0-9]+\/[0-9]+\]/) { split(substr($0, 2, RLENGTH - 2), n, "/");
    if (n[1] >= step) { printf "windows-qt: built %d of %d\n", n[1], n[2] > "/dev/stderr"; step = n[1] + n[2] / 20 } }'
built=${PIPESTATUS[0]}
set -e
[ "$built" -eq 0 ] || fail "building Qt failed (see $WORK/build.log)"
say "installing into $PREFIX"
cmake --install "$WORK/build" >"$WORK/install.log" 2>&1 || fail "installing Qt failed (see $WORK/install.log)"
touch "$STAMP"
rm -rf "$WORK"
say "done in $(($SECONDS - start)) s"
echo "$PREFIX"
