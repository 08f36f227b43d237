#!/usr/bin/env bash
# Starts an installed pelnax the way its menu entry does, on an X server of its
# own, and checks that it starts, refuses a second copy, shows help topic 1
# from the installed help file and ends cleanly.
# Usage: smoke.sh PREFIX/share/applications/ID.desktop
set -euo pipefail

entry=$(realpath "$1")
prefix=$(dirname "$(dirname "$(dirname "$entry")")")
help="$prefix/share/pelnax/PELNAX.hlp"

fail() {
    echo "FAIL: $*" >&2
    for log in "${work:-/nonexistent}"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; } >&2
    done
    exit 1
}

# Polls a condition every 0.1 s for at most 20 s.
wait_for() {
    local what=$1 deadline=$((SECONDS + 20))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || fail "timed out waiting for $what"
        sleep 0.1
    done
}

# A child that has exited stays a zombie until it is waited for.
ended() { [ ! -r "/proc/$1/stat" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f1)" = Z ]; }

windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null || true; }

has_windows() { [ -n "$(windows_of "$1")" ]; }

is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# Keys go to the active window; xdotool's own --sync could wait for ever.
activate() {
    xdotool windowactivate "$1" 2>/dev/null || true
    wait_for "window $1 to be active" is_active "$1"
}

# The window of process $1 whose title is exactly $2.
window_named() {
    local w
    for w in $(windows_of "$1"); do
        [ "$(xdotool getwindowname "$w")" = "$2" ] && { echo "$w"; return 0; }
    done
    return 1
}

command=$(sed -n 's/^Exec=//p' "$entry")
export PATH="$prefix/bin:$PATH"
binary=$(command -v "$command") || fail "the menu entry's command '$command' is not installed"
[ "$binary" = "$prefix/bin/pelnax" ] || fail "the menu entry runs $binary, not $prefix/bin/pelnax"
[ -f "$help" ] || fail "no help file at $help"
# A help file beside the binary or in the working directory would be found first.
[ ! -e "$prefix/bin/PELNAX.hlp" ] || fail "a help file beside the binary hides the installed one"
topic1=$(sed -n 's/^@topic 1 //p' "$help")
[ -n "$topic1" ] || fail "the installed help file has no topic 1"

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
mkdir "$work/config" "$work/cwd"
cd "$work/cwd"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for "the X server" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

"$binary" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
wait_for "the main window" window_named "$first" "ＺＡＮＴＯＲＥ" >/dev/null
main=$(window_named "$first" "ＺＡＮＴＯＲＥ")

"$binary" >"$work/second.log" 2>&1 &
second=$!
pids+=("$second")
wait_for "the second copy's message" has_windows "$second"
box=$(windows_of "$second")
[ "$(wc -w <<<"$box")" = 1 ] || fail "the second copy opened more than its message"
# The plain message dialog is captioned with the application's title.
[ "$(xdotool getwindowname "$box")" = pelnax ] || fail "the second copy showed '$(xdotool getwindowname "$box")'"
activate "$box"
xdotool key --clearmodifiers Return
wait_for "the second copy to end" ended "$second"
wait "$second" || fail "the second copy ended with exit code $?"
ended "$first" && fail "the first copy ended when the second started"

# Button4, "Ｈｅｌｐ．．．", at 8, 224, 185 × 25 in the main window.
xdotool mousemove --window "$main" 100 236 click 1
wait_for "help topic 1 from $help" window_named "$first" "$topic1 - PELNAX.hlp" >/dev/null

activate "$main"
xdotool key --clearmodifiers alt+F4
wait_for "the first copy to end" ended "$first"
wait "$first" || fail "pelnax ended with exit code $?"
echo "PASS: $binary starts from its menu entry, runs once only and shows help topic 1 from $help"
