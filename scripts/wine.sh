#!/usr/bin/env bash
# Runs a Windows program under Wine as the tests need it: in the prefix named by
# WINEPREFIX (made on first use), headless and quiet, never offering to install
# Mono or Gecko, and in a Japanese locale, so that the ANSI code page is 932 as
# on the players' machines. PELNAX_DLL_PATH, Unix folders separated by ":",
# is where the DLLs a program needs are found.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"
if ! locale -a | grep -qix 'ja_JP.utf8'; then
  echo "wine.sh: the locale ja_JP.UTF-8 is missing (scripts/prepare.sh makes it)" >&2
  exit 2
fi
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
# Wine keeps Qt's variables (QT_*) from Windows programs unless they come as WINEQT_*.
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
if [ -n "${PELNAX_DLL_PATH:-}" ]; then
  IFS=: read -ra dll_dirs <<<"$PELNAX_DLL_PATH"
  WINEPATH="$(printf 'Z:%s;' "${dll_dirs[@]}")"
  export WINEPATH="${WINEPATH%;}"
fi
exec wine "$@"
