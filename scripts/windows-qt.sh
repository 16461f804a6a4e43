# Qt for 64-bit Windows, cross-built from Debian's own qt6-base source
# package: a static qtbase with QtCore, QtGui, QtWidgets and QtTest, the
# windows, offscreen and minimal platforms and the windowsvista style.
# Sourced by scripts/windows.sh, which calls qel_windows_qt.
#
# The build is kept under ${XDG_CACHE_HOME:-$HOME/.cache}/qel/ in a folder
# named by the source package's version and a digest of everything that
# shapes the build (configure options, patches, compiler). It is made in a
# temporary folder beside it and renamed into place only once installed,
# so an interrupted build is started again and never half used.
#
# The source is the version of Debian's qt6-base-dev on this machine: its
# moc, rcc and uic are the host tools of the cross build and must be of
# the same Qt.

# --- Qt -----------------------------------------------------------------------
QEL_QT_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/qel"
# Everything else of qtbase is left out: the window needs widgets, the tests
# QtTest. Of the windows platform's features, tablet events stay off
# because Debian's repack removes the wintab headers they include; the
# direct2d platform is not used; and with direct2d off Qt 6.4's build
# leaves out the DirectWrite font database that directwrite3 links against
# (GDI's is the default on Windows anyway).
QEL_QT_OPTIONS=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_icu=OFF -DFEATURE_zstd=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_directwrite3=OFF -DFEATURE_direct2d=OFF
)

# The Debian patches applied: the security fixes. The others adapt the
# source to Debian's own packaging.
qel_qt_patches() {
    grep -E '^cve-' "$1/debian/patches/series" || true
}

# qel_windows_qt: builds Qt for Windows unless the cache has it; prints its
# prefix on standard output (everything else goes to standard error).
qel_windows_qt() {
    local version
    version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
    local compiler
    compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
    # the parts of this file that shape the build, and the toolchain
    local digest
    digest=$( { printf '%s\n' "${QEL_QT_OPTIONS[@]}" "$compiler"; declare -f qel_qt_patches qel_qt_configure qel_qt_gather_licences;
                cat "$QEL_ROOT/cmake/mingw-w64-x86_64.cmake" "$QEL_ROOT/scripts/qt-licences.py"; } | sha256sum | cut -c1-12)
    local prefix="$QEL_QT_CACHE/qt6-base-$version-windows-x64-$digest"
    if [ -f "$prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
        printf '%s\n' "$prefix"
        return 0
    fi
    # what an interrupted build left (one Windows build runs at a time)
    rm -rf "$QEL_QT_CACHE"/.building-qt6-base-*
    mkdir -p "$QEL_QT_CACHE"
    local work
    work=$(mktemp -d "$QEL_QT_CACHE/.building-qt6-base-XXXXXX")
    echo "Building Qt $version for Windows once, into $prefix (about 15 minutes on 2 cores)" >&2
    local start=$SECONDS
    # Called in a command substitution, where set -e does not reach: every
    # step says itself whether it failed.
    qel_qt_fetch "$version" "$work" >&2 || { echo "fetching Qt's source failed" >&2; return 1; }
    qel_qt_configure "$work/src" "$work/build" "$prefix" >&2 || return 1
    cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
        { tail -n 40 "$work/build.log" >&2; echo "the Qt build failed; its log: $work/build.log" >&2; return 1; }
    DESTDIR="$work/stage" cmake --install "$work/build" >/dev/null || { echo "installing Qt failed" >&2; return 1; }
    local licences="$work/stage$prefix/share/qel-licenses"
    qel_qt_gather_licences "$work/src" "$work/build" "$licences" "$version" &&
        [ -s "$licences/components.txt" ] && grep -q '^patches: cve-' "$licences/build.txt" ||
        { echo "gathering Qt's licence texts failed" >&2; return 1; }
    rm -rf "$prefix"
    mv "$work/stage$prefix" "$prefix" || return 1
    rm -rf "$work"
    # builds of older versions or options are of no further use
    find "$QEL_QT_CACHE" -mindepth 1 -maxdepth 1 -name 'qt6-base-*-windows-x64-*' ! -path "$prefix" -exec rm -rf {} +
    echo "Qt for Windows built in $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s" >&2
    printf '%s\n' "$prefix"
}

# qel_qt_fetch VERSION WORK: the source package of that version, fetched with
# a private apt state (qel_source_apt_options: the machine's own package
# lists stay as they are), unpacked into WORK/src with the security patches
# applied.
qel_qt_fetch() {
    local version=$1 work=$2
    local apt_options
    mkdir -p "$work/download" "$work/src"
    mapfile -t apt_options < <(qel_source_apt_options "$work/apt")
    apt-get "${apt_options[@]}" update -qq || return 1
    (cd "$work/download" && apt-get "${apt_options[@]}" source --download-only -qq "qt6-base=$version") || return 1
    tar -xJf "$work"/download/qt6-base_*.orig.tar.xz -C "$work/src" --strip-components=1 || return 1
    tar -xJf "$work"/download/qt6-base_*.debian.tar.xz -C "$work/src" || return 1
    local patch
    for patch in $(qel_qt_patches "$work/src"); do
        patch -p1 -s -d "$work/src" <"$work/src/debian/patches/$patch" || return 1
    done
}

# qel_qt_gather_licences SOURCE BUILD DEST VERSION: the licence texts of what
# the build compiled (scripts/qt-licences.py), and build.txt, which names
# the source package and the patches applied.
qel_qt_gather_licences() {
    python3 "$QEL_ROOT/scripts/qt-licences.py" "$1" "$2" "$3"
    {
        echo "source-package: qt6-base $4"
        echo "qt-version: $(sed -n 's/^set(QT_REPO_MODULE_VERSION "\(.*\)")$/\1/p' "$1/.cmake.conf")"
        echo "patches: $(qel_qt_patches "$1" | tr '\n' ' ' | sed 's/ $//')"
    } >"$3/build.txt"
}

# qel_qt_configure SOURCE BUILD PREFIX
qel_qt_configure() {
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$QEL_ROOT/cmake/mingw-w64-x86_64.cmake" \
          -DQEL_WINDOWS_DEPS="$2/no-deps" -DCMAKE_INSTALL_PREFIX="$3" "${QEL_QT_OPTIONS[@]}" >"$2.configure.log" 2>&1 ||
        { tail -n 40 "$2.configure.log"; echo "configuring Qt failed; its log: $2.configure.log"; return 1; }
}
