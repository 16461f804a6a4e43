#!/usr/bin/env bash
# Installs what is missing, builds qel and makes its Debian package,
# build/package/qel_<version>_<architecture>.deb, which installs with
#     sudo apt install ./build/package/qel_*.deb
# QEL_BUILD_DIR names another build folder under the tree (default: build).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qel_ensure_packages "${QEL_PACKAGING_PACKAGES[@]}"

build="${QEL_BUILD_DIR:-build}"
qel_build "$build"
output="$QEL_ROOT/$build/package"
rm -rf "$output"
cpack -G DEB -B "$output" --config "$QEL_ROOT/$build/CPackConfig.cmake"
rm -rf "$output/_CPack_Packages"
echo "Package:"
ls -1 "$output"/*.deb
