#!/usr/bin/env bash
# Builds the packages again from a copy of the source tree at another path,
# of another length, and later than the first build, and fails unless each
# package is the same, bit for bit, as the one built before. Both builds take
# their time from SOURCE_DATE_EPOCH, which the caller exports.
# Usage: check_reproducible.sh SOURCE_DIR PACKAGE_LIST [CMAKE_ARGUMENT]...
# PACKAGE_LIST names the first build's packages, one a line.
set -euo pipefail
source=$1 list=$2
shift 2

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "${SOURCE_DATE_EPOCH:-}" ] || fail "SOURCE_DATE_EPOCH is not set"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/another/path/to/pelnax"
mkdir -p "$copy"
# The tree as it is, committed or not, without what the builds made.
(cd "$source" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf -) | tar -xf - -C "$copy"
"$copy/scripts/package.sh" "$@" >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log" >&2; fail "the second build failed"; }

mapfile -t packages <"$list"
[ ${#packages[@]} -gt 0 ] || fail "no packages listed in $list"
for first in "${packages[@]}"; do
  second="$copy/build-deb/$(basename "$first")"
  [ -f "$second" ] || fail "the second build made no $(basename "$first")"
  if ! cmp "$first" "$second"; then
    # Which files differ, for whoever has to find out why.
    mkdir -p "$work/first" "$work/second"
    dpkg-deb -R "$first" "$work/first"
    dpkg-deb -R "$second" "$work/second"
    diff -rq "$work/first" "$work/second" >&2 || true
    fail "$(basename "$first") differs when built from $copy"
  fi
done
echo "PASS: ${#packages[@]} packages built again from another path are the same bit for bit"
