#!/usr/bin/env bash
# Installs what is missing and builds the Debian packages in build-deb/:
# pelnax_VERSION_ARCH.deb, the program, and pelnax-dev_VERSION_ARCH.deb, its
# file components for other programs. Arguments go to cmake as cache
# settings (-DNAME=VALUE). The same commit gives the same bytes.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}"
package "$@"
echo "Built $DEB"
echo "Built $DEV_DEB"
