#!/usr/bin/env bash
# Installs what is missing, builds pelnax for Windows and lays out the folder
# a player unzips, as build-windows-zip/pelnax-VERSION-win64.zip: the executable,
# its help file, Qt's DLLs, plugin and Japanese translation, the compiler's
# run-time DLLs, the proportional gothic that stands in for ＭＳ Ｐゴシック
# where Windows has none (IPAPGothic, with its licence) and
# README-Windows.txt, stripped. The same commit gives the
# same bytes.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
# Also the time the linker and strip write into each executable and DLL.
reproducible_build_settings "$WINDOWS_ZIP_BUILD"
WINDOWS_PRESET=windows-zip build_windows -DCMAKE_CXX_FLAGS="$PREFIX_MAP_FLAGS"

qt="$("$ROOT/scripts/windows-qt.sh")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WINDOWS_ZIP_BUILD/CMakeCache.txt")"
name="pelnax-$version-win64"
folder="$WINDOWS_ZIP_BUILD/$name"
rm -rf "$folder" "$folder.zip"
mkdir -p "$folder/platforms" "$folder/translations" "$folder/fonts"
# The help file with Windows' paths, made by the build beside the executable.
cp "$WINDOWS_ZIP_BUILD/app/pelnax.exe" "$WINDOWS_ZIP_BUILD/app/PELNAX.hlp" "$folder/"
cp "$qt"/bin/Qt6{Core,Gui,Widgets}.dll "$folder/"
# The classic style is built into Qt6Widgets: no styles plugin is needed.
cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
# Qt looks for its translations beside the executable, in translations/.
cp /usr/share/qt6/translations/qtbase_ja.qm "$folder/translations/"
# Registered for the program alone where the designed face is missing; the
# IPA Font License asks for its text beside the font.
cp /usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf "$folder/fonts/"
sed 's/$/\r/' /usr/share/doc/fonts-ipafont-gothic/copyright > "$folder/fonts/IPA-Font-License.txt"
# One C++ run-time for the executable and Qt alike: the compiler's DLLs.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)" "$folder/"
done
# Notepad reads it as UTF-8 by its mark; Windows' line ends.
{ printf '\xef\xbb\xbf'; sed 's/$/\r/' "$ROOT/resources/windows/README-Windows.txt"; } > "$folder/README-Windows.txt"
x86_64-w64-mingw32-strip --strip-unneeded "$folder"/*.exe "$folder"/*.dll "$folder"/platforms/*.dll
# Every entry with the source's time, in the order of its name; zip writes
# local times.
find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$WINDOWS_ZIP_BUILD" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$name.zip")
echo "Built $folder.zip"
