#!/usr/bin/env bash
# Installs what is missing, builds the two programs alone (no tests, no
# benchmarks) as a Release build, and makes their Debian packages:
#     build-package/package/qel_<version>_<architecture>.deb      the window
#     build-package/package/qel-cli_<version>_<architecture>.deb  the command line
# which install with
#     sudo apt install ./build-package/package/qel*.deb
# (or each alone), and the Windows zip and installer of both programs:
#     build-windows/package/qel-<version>-windows-x64.zip and .msi
# QEL_BUILD_DIR names another build folder under the tree
# (default: build-package); it is configured for packaging, so give it a
# folder of its own, not the test build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qel_ensure_packages "${QEL_PACKAGING_PACKAGES[@]}"

build="${QEL_BUILD_DIR:-build-package}"
dir="$QEL_ROOT/$build"
qel_build "$build" -DCMAKE_BUILD_TYPE=Release -DQEL_GUI=ON -DBUILD_TESTING=OFF
output="$dir/package"
rm -rf "$output"
cpack -G DEB -B "$output" --config "$dir/CPackConfig.cmake"
rm -rf "$output/_CPack_Packages"
echo "Packages:"
ls -1 "$output"/*.deb

# qel.exe and qel-cli.exe, cross-built with MinGW (scripts/windows.sh, which
# also builds the Windows tests in build-windows).
bash "$QEL_ROOT/scripts/windows.sh" --zip
