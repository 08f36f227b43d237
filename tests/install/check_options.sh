#!/usr/bin/env bash
# The installed pelnax's own options, in a terminal without any display:
# --help and --version (and -h and -V) answer on standard output with status
# 0, and an unknown option is refused with the usage on standard error; all
# in English, and in Japanese where the locale's language is Japanese. Then
# --patch, --undo and --status on several saves: a line for each, on the
# stream of its outcome, and the exit status that says whether all were done.
# Usage: check_options.sh BINARY VERSION
set -euo pipefail
binary=$1 version=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# Returns the program's status; what it wrote is in $out and $err. LOCALE
# is the locale's variables, English unless a caller says otherwise.
LOCALE=(LC_ALL=C.UTF-8)
run() {
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM -u LC_ALL -u LC_MESSAGES -u LANG \
    "${LOCALE[@]}" "$binary" "$@" >"$out" 2>"$err" || status=$?
  return $status
}

for help in --help -h; do
  run $help || fail "pelnax $help ended with status $?: $(cat "$err")"
  head -n 1 "$out" | grep -qx 'Usage: pelnax \[OPTION\]\.\.\. \[--\] \[SAVE\]\.\.\.' || fail "pelnax $help printed: $(cat "$out")"
  grep -q -- '-V, --version' "$out" && grep -q 'man pelnax' "$out" || fail "pelnax $help names not its options and manual"
  [ ! -s "$err" ] || fail "pelnax $help wrote to standard error: $(cat "$err")"
done

for version_option in --version -V; do
  run $version_option || fail "pelnax $version_option ended with status $?: $(cat "$err")"
  [ "$(cat "$out")" = "pelnax $version" ] || fail "pelnax $version_option printed '$(cat "$out")', not 'pelnax $version'"
  [ ! -s "$err" ] || fail "pelnax $version_option wrote to standard error: $(cat "$err")"
done

status=0
run --no-such-option || status=$?
[ "$status" -eq 2 ] || fail "pelnax --no-such-option ended with status $status, not 2"
[ ! -s "$out" ] || fail "pelnax --no-such-option wrote to standard output: $(cat "$out")"
head -n 1 "$err" | grep -qxF "pelnax: unknown option '--no-such-option'" && grep -q '^Usage: pelnax' "$err" ||
  fail "pelnax --no-such-option said: $(cat "$err")"

# A Japanese session, by LANG alone as a desktop sets it, and by LC_MESSAGES
# over an English LANG; LC_ALL over both speaks English again.
for locale in "LANG=ja_JP.UTF-8" "LANG=en_US.UTF-8 LC_MESSAGES=ja_JP.UTF-8"; do
  read -r -a LOCALE <<<"$locale"
  run --help || fail "pelnax --help under $locale ended with status $?: $(cat "$err")"
  head -n 1 "$out" | grep -qxF '使い方: pelnax [オプション]... [--] [セーブ]...' ||
    fail "pelnax --help under $locale printed: $(cat "$out")"
  grep -q -- '-V, --version   バージョンを表示して終了します' "$out" && grep -q 'man pelnax' "$out" ||
    fail "pelnax --help under $locale names not its options and manual in Japanese"
  status=0
  run --no-such-option || status=$?
  [ "$status" -eq 2 ] || fail "pelnax --no-such-option under $locale ended with status $status, not 2"
  head -n 1 "$err" | grep -qxF "pelnax: '--no-such-option' というオプションはありません" && grep -q '^使い方: pelnax' "$err" ||
    fail "pelnax --no-such-option under $locale said: $(cat "$err")"
done
LOCALE=(LANG=ja_JP.UTF-8 LC_ALL=en_US.UTF-8)
run --help && head -n 1 "$out" | grep -q '^Usage: pelnax' || fail "LC_ALL=en_US.UTF-8 over a Japanese LANG printed: $(cat "$out")"

# The saves' own work, without a display: DATA1 not patched, DATA2 patched
# without a backup, DATA3 missing.
LOCALE=(LC_ALL=C.UTF-8)
saves=$(mktemp -d)
trap 'rm -f "$out" "$err"; rm -rf "$saves"' EXIT
one=$saves/DATA1.ztv two=$saves/DATA2.ztv missing=$saves/DATA3.ztv
printf 'GAMESAVE1-------' >"$one"
printf '\377\377\377\375GAMESAVE2---' >"$two"
expect() { # STATUS OUT ERR COMMAND...
  local want=$1 want_out=$2 want_err=$3 status=0
  shift 3
  run "$@" || status=$?
  [ "$status" -eq "$want" ] || fail "pelnax $* ended with status $status, not $want: $(cat "$err")"
  [ "$(cat "$out")" = "$want_out" ] || fail "pelnax $* printed '$(cat "$out")', not '$want_out'"
  [ "$(cat "$err")" = "$want_err" ] || fail "pelnax $* said '$(cat "$err")', not '$want_err'"
}
expect 1 "$one: not patched"$'\n'"$two: patched" "$missing: ﾌｧｲﾙ $missing は開けません" --status "$one" "$two" "$missing"
expect 0 "$one: データを書き換えました。"$'\n'"$two: すでにＣＧモードになっています。" "" --patch "$one" "$two"
[ "$(head -c 4 "$one" | od -An -tx1 | tr -d ' ')" = fffffffd ] || fail "pelnax --patch left $one unpatched"
cmp -s "$saves/DATA1.BAK" <(printf 'GAMESAVE1-------') || fail "pelnax --patch made no backup of $one"
expect 1 "$one: 元に戻しました。" "$two: バックアップファイル $saves/DATA2.BAK がないため、元に戻せません。" --undo "$one" "$two"
cmp -s "$one" <(printf 'GAMESAVE1-------') || fail "pelnax --undo did not put $one back"
expect 2 "" "pelnax: option '--patch' needs at least one save"$'\n\n'"$(run --help; cat "$out")" --patch
echo "PASS: pelnax --help, --version, -h, -V and an unknown option answer without a display, in English and in Japanese; --patch, --undo and --status work on several saves without one"
