#!/usr/bin/env bash
# Fails when appstreamcli, as pedantic as it gets, finds anything in the
# AppStream metadata but the one pedantic note its ID earns: the capital of
# io.github.pelnax.Pelnax, which names the menu entry, the icons and the save
# type as well (reverse DNS with the program's own name, as Flathub names
# programs).
# Usage: validate_metadata.sh METAINFO.xml
set -euo pipefail
status=0
out=$(appstreamcli validate --pedantic --explain --no-net "$1" 2>&1) || status=$?
echo "$out"
[ "$status" -eq 0 ] || { echo "FAIL: appstreamcli rejects $1" >&2; exit 1; }
if grep -E '^[EWIP]: ' <<<"$out" | grep -vE '^P: [^ ]+ cid-contains-uppercase-letter '; then
  echo "FAIL: appstreamcli --pedantic has more to say of $1 than its ID's capital" >&2
  exit 1
fi
echo "PASS: appstreamcli validate --pedantic finds nothing in $(basename "$1") but its ID's capital"
