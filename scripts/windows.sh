#!/usr/bin/env bash
# Cross-builds qel for 64-bit Windows in build-windows: qel.exe, qel-cli.exe,
# the engine, command-line and GUI tests and the window's open and selection
# benchmark; then runs the tests under wine and makes the packages.
#
#   bash scripts/windows.sh            build, test, check and package
#   bash scripts/windows.sh --build    build only
#   bash scripts/windows.sh --zip      build and make the zip and .msi only
#
# The test run: every test under wine (the GUI tests on Qt's offscreen
# platform), then the cross-system check (scripts/cross-check.sh: the Linux
# qel-cli and qel-cli.exe build byte-identical archives from one list, and
# each extracts the other's), then the zip and the .msi
# (scripts/windows-package.sh), checked, and the .msi installed and
# uninstalled under wine.
#
# Qt for Windows is built once from Debian's qt6-base source package and
# kept outside the tree (scripts/windows-qt.sh). libdeflate and GoogleTest
# are built for Windows from Debian's own sources (libdeflate's source
# package, googletest's /usr/src/googletest) into build-windows/deps, once;
# zlib is Debian's libz-mingw-w64-dev.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Wine turns Windows' UTF-16 file names into the Unix names of the locale's
# character set: the tests' accented names need UTF-8, whatever locale (or
# none) the caller has. Debian's C library always has C.UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$QEL_ROOT/scripts/windows-qt.sh"
source "$QEL_ROOT/scripts/windows-package.sh"
QEL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev libcli11-dev googletest groff-base unzip
                      qt6-base-dev-tools ninja-build patch xz-utils python3 fonts-dejavu-core wixl librsvg2-bin icoutils)
qel_ensure_packages "${QEL_WINDOWS_PACKAGES[@]}"

BUILD="$QEL_ROOT/build-windows"
DEPS="$BUILD/deps"
TOOLCHAIN="$QEL_ROOT/cmake/mingw-w64-x86_64.cmake"
mode=${1:-test}

# libdeflate from Debian's source package, fetched with a private apt state
# (qel_source_apt_options) so the machine's own sources stay as they are.
build_libdeflate() {
    [ -f "$DEPS/lib/libdeflate.a" ] && return 0
    local src="$DEPS/src" apt_options
    mkdir -p "$src"
    mapfile -t apt_options < <(qel_source_apt_options "$DEPS/apt")
    apt-get "${apt_options[@]}" update -qq
    (cd "$src" && apt-get "${apt_options[@]}" source --download-only -qq libdeflate)
    rm -rf "$src/libdeflate"
    mkdir -p "$src/libdeflate"
    tar -xzf "$src"/libdeflate_*.orig.tar.gz -C "$src/libdeflate" --strip-components=1
    make -C "$src/libdeflate" -j "$(nproc)" -s CC=x86_64-w64-mingw32-gcc-posix \
         AR=x86_64-w64-mingw32-ar DISABLE_SHARED=1 PREFIX="$DEPS" install >/dev/null
    # Its Makefile names the static library as Microsoft's tools would; the
    # linker's -ldeflate looks for libdeflate.a.
    mv "$DEPS/lib/libdeflatestatic.lib" "$DEPS/lib/libdeflate.a"
}

build_googletest() {
    [ -f "$DEPS/lib/libgtest.a" ] && return 0
    cmake -S /usr/src/googletest -B "$DEPS/build-googletest" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS" -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$DEPS/build-googletest" -j "$(nproc)" >/dev/null
    cmake --install "$DEPS/build-googletest" >/dev/null
}

# CLI11 is headers only; a copy in the prefix keeps the machine's own
# /usr/include out of the Windows build.
copy_cli11() {
    [ -f "$DEPS/share/cmake/CLI11/CLI11Config.cmake" ] && return 0
    mkdir -p "$DEPS/include" "$DEPS/share/cmake"
    cp -r /usr/include/CLI "$DEPS/include/"
    cp -r /usr/share/cmake/CLI11 "$DEPS/share/cmake/"
}

build_libdeflate
build_googletest
copy_cli11
# One wine prefix for the run, in the build folder; a wine server that
# stays up while the tests start their many processes (-p), no installers
# for parts of Windows the programs do not use, and no menu builder, which
# would write desktop menus and file types into the user's home.
start_wine() {
    export WINEPREFIX="$BUILD/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot --init >/dev/null 2>&1
    fi
    # A server left from an earlier run refuses to start a second one. The
    # server lives on after this script's commands end, so it must not hold
    # their output open.
    wineserver -p >/dev/null 2>&1 || true
    wine cmd /c exit >/dev/null 2>&1
}
stop_wine() {
    wineserver -k 2>/dev/null || true
}

# A file system of 1 MiB for the test of a full disk, where this user may
# mount one (as root); the test is skipped without it. Its Windows path is
# handed to the tests in QEL_FULL_DISK_FOLDER.
FULL_DISK="$BUILD/full-disk"
mount_full_disk() {
    mkdir -p "$FULL_DISK"
    if mountpoint -q "$FULL_DISK" || mount -t tmpfs -o size=1m qel-full-disk "$FULL_DISK" 2>/dev/null; then
        QEL_FULL_DISK_FOLDER=$(winepath -w "$FULL_DISK")
        export QEL_FULL_DISK_FOLDER
    fi
}
unmount_full_disk() {
    if mountpoint -q "$FULL_DISK" 2>/dev/null; then
        umount "$FULL_DISK" || true
    fi
}

QT_PREFIX=$(qel_windows_qt)

start_wine
trap stop_wine EXIT
# Qt's toolchain file finds the Windows Qt and hands over to the project's.
# A folder configured with another toolchain (an older Qt's, or none)
# starts afresh; the toolchain of a configured folder cannot change.
if ! grep -qF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$QT_PREFIX/" "$BUILD/CMakeCache.txt" 2>/dev/null; then
    rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
qel_build build-windows -DCMAKE_TOOLCHAIN_FILE="$QT_PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" \
          -DQT_CHAINLOAD_TOOLCHAIN_FILE="$TOOLCHAIN" -DQEL_WINDOWS_DEPS="$DEPS" -DCMAKE_BUILD_TYPE=Release
[ "$mode" = --build ] && exit 0
if [ "$mode" = --zip ]; then
    zip=$(make_zip)
    make_msi "$zip"
    echo "$zip"
    exit 0
fi

mount_full_disk
trap 'unmount_full_disk; stop_wine' EXIT
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
bash "$QEL_ROOT/scripts/cross-check.sh" "$QEL_ROOT/build/cli/qel-cli" "$BUILD/cli/qel-cli.exe"
zip=$(make_zip)
msi=$(make_msi "$zip")
check_msi "$msi" "$zip"
echo "$zip"
echo "$msi"
