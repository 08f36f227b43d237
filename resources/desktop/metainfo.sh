#!/bin/sh
# Writes the AppStream metadata on standard output: TEMPLATE with its
# @RELEASES@ line replaced by a release for each "## VERSION (YYYY-MM-DD)"
# heading of CHANGELOG.md, newest first as there, each "- " item with its
# indented lines one note of it.
# Usage: metainfo.sh TEMPLATE CHANGELOG.md
set -eu
awk '
function escape(s) {
    gsub(/&/, "\\&amp;", s)
    gsub(/</, "\\&lt;", s)
    gsub(/>/, "\\&gt;", s)
    return s
}
function end_item() {
    if (item != "")
        releases = releases "          <li>" escape(item) "</li>\n"
    item = ""
}
function end_release() {
    end_item()
    if (open)
        releases = releases "        </ul>\n      </description>\n    </release>\n"
    open = 0
}
FNR == NR && /^## / {
    end_release()
    date = $3
    gsub(/[()]/, "", date)
    releases = releases "    <release version=\"" $2 "\" date=\"" date "\">\n      <description>\n        <ul>\n"
    open = 1
    next
}
FNR == NR && /^- / { end_item(); item = substr($0, 3); next }
FNR == NR && /^  +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
FNR == NR { next }
/^ *@RELEASES@$/ { end_release(); printf "  <releases>\n%s  </releases>\n", releases; next }
{ print }
' "$2" "$1"
