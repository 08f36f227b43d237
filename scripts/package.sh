#!/usr/bin/env bash
# Installs what is missing and builds the Debian package
# build-deb/pelnax_1.00_amd64.deb.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}"
package
echo "Built $DEB"
