#!/usr/bin/env bash
# Installs what is missing, builds and starts pelnax.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
install_missing "${PACKAGES[@]}"
build -DPELNAX_BUILD_TESTS=OFF -DPELNAX_BUILD_BENCH=OFF
exec "$BUILD/app/pelnax"
