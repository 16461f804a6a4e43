#!/usr/bin/env bash
# Cross-builds the engine, qel-cli.exe and the engine and command-line tests
# for 64-bit Windows in build-windows, then runs the tests under wine.
#
#   bash scripts/windows.sh            build, test, check and package
#   bash scripts/windows.sh --build    build only
#   bash scripts/windows.sh --zip      build and make the zip only
#
# The test run: the engine and command-line tests under wine, then the
# cross-system check (scripts/cross-check.sh: the Linux qel-cli and
# qel-cli.exe build byte-identical archives from one list, and each
# extracts the other's), then the zip
# build-windows/package/qel-cli-<version>-windows-x64.zip.
#
# libdeflate and GoogleTest are built for Windows from Debian's own sources
# (libdeflate's source package, googletest's /usr/src/googletest) into
# build-windows/deps, once; zlib is Debian's libz-mingw-w64-dev.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Wine turns Windows' UTF-16 file names into the Unix names of the locale's
# character set: the tests' accented names need UTF-8, whatever locale (or
# none) the caller has. Debian's C library always has C.UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
QEL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev libcli11-dev googletest groff-base unzip)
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

make_zip() {
    local output="$BUILD/package"
    rm -rf "$output"
    cpack -G ZIP -B "$output" --config "$BUILD/CPackConfig.cmake" >/dev/null
    rm -rf "$output/_CPack_Packages"
    local zip
    zip=$(ls "$output"/qel-cli-*-windows-x64.zip)
    # the zip holds its four files, and qel-cli.exe needs only Windows' own
    # DLLs (MinGW's runtime is linked in)
    local listed
    listed=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | sort | tr '\n' ' ')
    [ "$listed" = "LICENSE README.md qel-cli.exe qel-cli.txt " ] || { echo "the zip holds: $listed" >&2; exit 1; }
    if x86_64-w64-mingw32-objdump -p "$BUILD/cli/qel-cli.exe" | grep 'DLL Name' |
        grep -viE 'KERNEL32|msvcrt|SHELL32|USER32|ADVAPI32'; then
        echo "qel-cli.exe needs a DLL Windows does not have" >&2
        exit 1
    fi
    echo "$zip"
}

start_wine
trap stop_wine EXIT
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$QEL_ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DQEL_WINDOWS_DEPS="$DEPS" \
          -DQEL_GUI=OFF -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD" -j "$(nproc)"
[ "$mode" = --build ] && exit 0
if [ "$mode" = --zip ]; then
    make_zip
    exit 0
fi

mount_full_disk
trap 'unmount_full_disk; stop_wine' EXIT
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
bash "$QEL_ROOT/scripts/cross-check.sh" "$QEL_ROOT/build/cli/qel-cli" "$BUILD/cli/qel-cli.exe"
make_zip
