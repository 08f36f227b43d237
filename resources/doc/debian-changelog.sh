#!/bin/sh
# Writes CHANGELOG.md as a Debian changelog on standard output: each
# "## VERSION (YYYY-MM-DD)" heading starts an entry, each "- " item with its
# indented lines is one change of it.
# Usage: debian-changelog.sh CHANGELOG.md PACKAGE "NAME <ADDRESS>"
set -eu
awk -v package="$2" -v maintainer="$3" '
function finish() {
    if (date == "")
        return
    command = "date -u -R -d " date
    command | getline stamp
    close(command)
    printf "\n -- %s  %s\n", maintainer, stamp
}
/^## / {
    finish()
    if (started)
        print ""
    started = 1
    version = $2
    date = $3
    gsub(/[()]/, "", date)
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    next
}
/^- / { sub(/^- /, "  * "); print; next }
/^  +[^ ]/ && date != "" { sub(/^ +/, "    "); print }
END { finish() }
' "$1"
