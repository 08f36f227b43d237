#!/usr/bin/env bash
# Installs what is missing and builds the Debian package
# build-deb/pelnax_1.00_amd64.deb, which installs pelnax under /usr.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}"
BUILD="$ROOT/build-deb"
build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DPELNAX_BUILD_TESTS=OFF
(cd "$BUILD" && cpack -G DEB)
