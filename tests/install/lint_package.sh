#!/usr/bin/env bash
# Fails when lintian, the check a distribution runs on every package, finds an
# error or a warning in the package; informational tags are shown and pass.
# The package's AppStream metadata, if it has any, goes through appstreamcli
# as pedantic as it gets, as a software centre's own checks would.
# Usage: lint_package.sh PACKAGE.deb
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
lintian --info --display-info --fail-on error,warning "$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$1" "$tree"
for metainfo in "$tree"/usr/share/metainfo/*.xml; do
  [ -e "$metainfo" ] || continue
  "$here/validate_metadata.sh" "$metainfo"
done
echo "PASS: lintian finds no error or warning in $(basename "$1")"
