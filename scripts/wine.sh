#!/usr/bin/env bash
# Runs a Windows program under Wine as the tests need it: in the prefix named by
# WINEPREFIX (made on first use), headless and quiet, never offering to install
# Mono or Gecko, and in a Japanese locale, so that the ANSI code page is 932 as
# on the players' machines.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"
if ! locale -a | grep -qix 'ja_JP.utf8'; then
  echo "wine.sh: the locale ja_JP.UTF-8 is missing (scripts/prepare.sh makes it)" >&2
  exit 2
fi
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
exec wine "$@"
