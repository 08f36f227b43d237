#!/usr/bin/env bash
# Fails when lintian, the check a distribution runs on every package, finds an
# error or a warning in the package; informational tags are shown and pass.
# Usage: lint_package.sh PACKAGE.deb
set -euo pipefail
lintian --info --display-info --fail-on error,warning "$1"
echo "PASS: lintian finds no error or warning in $(basename "$1")"
