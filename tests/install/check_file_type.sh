#!/usr/bin/env bash
# With the package installed: the desktop knows a save, in either case of its
# extension, as the type the package defines, and opens that type with the
# package's menu entry. Asked as a GNOME desktop asks (through gio): without a
# desktop, xdg-mime guesses types from content alone.
# Usage: check_file_type.sh /usr/share/mime/packages/ID.xml /usr/share/applications/ID.desktop
set -euo pipefail
definition=$1 entry=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$definition")
[ -n "$type" ] || fail "$definition defines no type"
export XDG_CURRENT_DESKTOP=GNOME
saves=$(mktemp -d)
trap 'rm -rf "$saves"' EXIT
for name in DATA1.ztv DATA2.ZTV; do
    head -c 300 /dev/urandom >"$saves/$name"
    found=$(xdg-mime query filetype "$saves/$name")
    [ "$found" = "$type" ] || fail "xdg-mime takes $name for $found, not $type"
done
default=$(xdg-mime query default "$type")
[ "$default" = "$(basename "$entry")" ] || fail "$type opens with '$default', not $(basename "$entry")"
echo "PASS: *.ztv is $type and opens with $default"
