#!/usr/bin/env bash
# The installed pelnax's own options, in a terminal without any display:
# --help and --version answer on standard output with status 0, and an
# unknown option is refused with the usage on standard error.
# Usage: check_options.sh BINARY VERSION
set -euo pipefail
binary=$1 version=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# Returns the program's status; what it wrote is in $out and $err.
run() {
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM "$binary" "$@" >"$out" 2>"$err" || status=$?
  return $status
}

run --help || fail "pelnax --help ended with status $?: $(cat "$err")"
head -n 1 "$out" | grep -qx 'Usage: pelnax \[OPTION\]\.\.\. \[--\] \[SAVE\]' || fail "pelnax --help printed: $(cat "$out")"
grep -q -- '--version' "$out" && grep -q 'man pelnax' "$out" || fail "pelnax --help names not its options and manual"
[ ! -s "$err" ] || fail "pelnax --help wrote to standard error: $(cat "$err")"

run --version || fail "pelnax --version ended with status $?: $(cat "$err")"
[ "$(cat "$out")" = "pelnax $version" ] || fail "pelnax --version printed '$(cat "$out")', not 'pelnax $version'"
[ ! -s "$err" ] || fail "pelnax --version wrote to standard error: $(cat "$err")"

status=0
run --no-such-option || status=$?
[ "$status" -ne 0 ] || fail "pelnax --no-such-option ended with status 0"
[ ! -s "$out" ] || fail "pelnax --no-such-option wrote to standard output: $(cat "$out")"
head -n 1 "$err" | grep -qxF "pelnax: unknown option '--no-such-option'" && grep -q '^Usage: pelnax' "$err" ||
  fail "pelnax --no-such-option said: $(cat "$err")"
echo "PASS: pelnax --help, --version and an unknown option answer without a display"
