#!/usr/bin/env bash
# Installs a build into DESTDIR trees, whole and by component, and checks
# that each holds every file of its package (pelnax: the application;
# pelnax-dev: its components' library), nothing else, and
# that the names tying the menu entry, the metadata, the icons and the binary
# together agree.
# Usage: check_tree.sh BUILD_DIR INSTALL_PREFIX SOURCE_DIR APP_ID VERSION LIBDIR BUILD_TYPE
set -euo pipefail
build=$1 prefix=$2 source=$3 id=$4 version=$5 libdir=$6 config=${7,,}

fail() { echo "FAIL: $*" >&2; exit 1; }

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

# What each package holds: pelnax the program, pelnax-dev the components.
runtime=(
    bin/pelnax
    share/pelnax/PELNAX.hlp
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/mime/packages/$id.xml"
    share/man/man1/pelnax.1.gz
    share/man/ja/man1/pelnax.1.gz
    share/doc/pelnax/copyright
    share/doc/pelnax/changelog.gz
    "share/icons/hicolor/32x32/apps/$id.png"
    "share/icons/hicolor/64x64/apps/$id.png"
    "share/icons/hicolor/128x128/apps/$id.png"
    "share/icons/hicolor/256x256/apps/$id.png"
)
development=(
    include/pelnax/zukfileio.h
    include/pelnax/zukbkup.h
    include/pelnax/platform/core/classes.h
    include/pelnax/platform/core/sysutils.h
    "$libdir/libpelnax-components.a"
    "$libdir/libpelnax-platform-core.a"
    "$libdir/cmake/PelnaxComponents/PelnaxComponentsConfig.cmake"
    "$libdir/cmake/PelnaxComponents/PelnaxComponentsConfigVersion.cmake"
    "$libdir/cmake/PelnaxComponents/PelnaxComponentsTargets.cmake"
    "$libdir/cmake/PelnaxComponents/PelnaxComponentsTargets-$config.cmake"
    "$libdir/pkgconfig/pelnax-components.pc"
    share/doc/pelnax-dev/copyright
    share/doc/pelnax-dev/changelog.gz
)
# Installs the component named (all when none) into DESTDIR/TREE and
# compares what it holds with the files given.
expect_tree() {
    local tree=$1 component=$2
    shift 2
    DESTDIR="$dest/$tree" cmake --install "$build" ${component:+--component "$component"} >/dev/null
    diff <(printf "$prefix/%s\n" "$@" | sort) <(cd "$dest/$tree" && find . ! -type d | sed 's|^\.||' | sort) ||
        fail "the ${component:-whole} tree under DESTDIR differs from the expected files (< expected, > installed)"
}
expect_tree runtime Runtime "${runtime[@]}"
expect_tree development Development "${development[@]}"
# Nothing installed belongs to neither package.
expect_tree all "" "${runtime[@]}" "${development[@]}"
root="$dest/all$prefix"

[ -x "$root/bin/pelnax" ] || fail "bin/pelnax is not executable"
cmp "$source/resources/PELNAX.hlp" "$root/share/pelnax/PELNAX.hlp" || fail "the installed help file differs"
cmp "$source/resources/icon.png" "$root/share/icons/hicolor/32x32/apps/$id.png" || fail "the 32 x 32 icon differs"
for size in 64 128 256; do
    cmp "$source/resources/icon-$size.png" "$root/share/icons/hicolor/${size}x$size/apps/$id.png" ||
        fail "the $size x $size icon differs"
done
for icon in "$root"/share/icons/hicolor/*/apps/"$id.png"; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    file -b "$icon" | grep -q "^PNG image data, ${size/x/ x }," || fail "$icon is not a $size PNG: $(file -b "$icon")"
done

# man -L ja pelnax finds the Japanese page, and man -L en the English one.
for language in ja en; do
    whatis=$(MANPATH="$root/share/man" man -L "$language" -w pelnax) || fail "man -L $language finds no page of pelnax"
    page=$(zcat "$whatis" | sed -n '/^\.SH/{n;p;q}')
    case $language in
        ja) [[ $page == *ＣＧモード* ]] || fail "man -L ja pelnax gives $whatis, not the Japanese page: $page" ;;
        en) [[ $page == *"CG mode"* ]] || fail "man -L en pelnax gives $whatis, not the English page: $page" ;;
    esac
done

entry="$root/share/applications/$id.desktop"
[ "$(sed -n 's/^Exec=//p' "$entry")" = "pelnax %f" ] || fail "the menu entry does not run pelnax with a file"
type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$root/share/mime/packages/$id.xml")
[ "$(sed -n 's/^MimeType=//p' "$entry")" = "$type;" ] || fail "the menu entry does not take the save type $type"
grep -qF "<mediatype>$type</mediatype>" "$root/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata does not name the save type $type"
[ "$(sed -n 's/^Icon=//p' "$entry")" = "$id" ] || fail "the menu entry's icon is not $id"
grep -qF "<release version=\"$version\"" "$root/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata has no release $version"
# Each change of CHANGELOG.md is a note of its release.
changes=$(grep -c '^- ' "$source/CHANGELOG.md")
notes=$(grep -c '<li>' "$root/share/metainfo/$id.metainfo.xml")
[ "$notes" -eq "$changes" ] || fail "the metadata's releases have $notes notes, CHANGELOG.md $changes changes"
# Also finds the menu entry that the metadata launches.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree rejects the tree"
echo "PASS: the installed tree holds ${#runtime[@]} files of pelnax and ${#development[@]} of pelnax-dev, and they agree"
