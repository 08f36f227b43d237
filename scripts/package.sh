#!/usr/bin/env bash
# Installs what is missing and builds the Debian package in build-deb/
# (pelnax_VERSION_ARCH.deb).
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}"
package
echo "Built $DEB"
