#!/usr/bin/env bash
# Writes the third-party notice of the Windows programs and gathers the
# licence texts it names:
#
#   bash scripts/windows-notice.sh OUTPUT QT_LICENCES LIBDEFLATE_SOURCE
#
# OUTPUT/THIRD-PARTY.txt and OUTPUT/licenses/: Qt's texts as the Qt build
# gathered them from its source (QT_LICENCES: components.txt, build.txt
# and the files they name), libdeflate's from the source it was built from,
# and Debian's copyright file of each package whose static libraries the
# programs link (the MinGW-w64 runtime, GCC's runtime libraries, zlib).
# Every licence file the notice names is a path "licenses/..." on a line of
# its own; the packaging check reads them back from there.
set -euo pipefail
output=$1
qt_licences=$2
libdeflate_source=$3

rm -rf "$output"
mkdir -p "$output/licenses/qt" "$output/licenses/libdeflate"
field() { sed -n "s/^$1: //p" "$qt_licences/build.txt"; }

# The static libraries MinGW links into every program, and zlib: the Debian
# packages whose copyright files cover them.
runtime_packages() {
    local library path package
    for library in libstdc++.a libgcc.a libgcc_eh.a libwinpthread.a libmingw32.a libmingwex.a libmsvcrt.a libz.a; do
        path=$(realpath -m "$(x86_64-w64-mingw32-g++-posix -print-file-name="$library")")
        [ -f "$path" ] || { echo "no $library for MinGW-w64" >&2; return 1; }
        # packages of one source share one copyright file
        package=$(dpkg -S "$path" | cut -d: -f1)
        basename "$(dirname "$(readlink -f "/usr/share/doc/$package/copyright")")"
    done | sort -u
}
packages=$(runtime_packages)

{
    cat <<NOTICE
qel for Windows: third-party software
=====================================

qel.exe and qel-cli.exe are MIT-licensed (LICENSE). Both are static
programs: what they link from other projects is inside them, and its
licence texts are in the folder licenses/ beside this notice.

Qt
--
qel.exe links Qt $(field qt-version) (QtCore, QtGui, QtWidgets, the windows
platform and the windowsvista style) statically. Qt is free software under
the GNU Lesser General Public License version 3 (LGPL-3.0), which builds on
the GNU General Public License version 3; qel-cli.exe has no Qt in it.

That Qt was built from Debian's source package qt6-base $(field source-package | cut -d' ' -f2),
unchanged but for these of Debian's patches (security fixes), applied in
this order: $(field patches).
It was configured as a static qtbase without the modules qel does not use.

The LGPL lets you use qel.exe with another or a changed Qt. qel's source
builds qel.exe against any Qt 6 for Windows: README.md, "Windows", tells
how (the step that made this qel.exe builds its Qt from the Debian source
package above, and qel.exe against it, on Debian with MinGW-w64; with
Qt's own MinGW kit on Windows, configure qel with CMake's
CMAKE_PREFIX_PATH naming that Qt).

Qt and the third-party code Qt's build compiled into it, with their
licences and the files that hold their texts:

NOTICE
    while IFS=$'\t' read -r name licence files; do
        printf '%s%s\n' "$name" "${licence:+ ($licence)}"
        if [ -z "$files" ]; then
            echo "    no licence text: in the public domain"
        fi
        for file in ${files//,/ }; do
            cp "$qt_licences/$file" "$output/licenses/qt/$file"
            echo "    licenses/qt/$file"
        done
    done <"$qt_licences/components.txt"

    cat <<NOTICE

Linked into both programs
-------------------------
libdeflate (MIT), qel's packing and unpacking, built from Debian's source
package:
NOTICE
    cp "$libdeflate_source/COPYING" "$output/licenses/libdeflate/COPYING.txt"
    echo "    licenses/libdeflate/COPYING.txt"
    echo
    echo "The MinGW-w64 runtime, GCC's runtime libraries (libstdc++, libgcc, under"
    echo "the GCC Runtime Library Exception) and zlib, from these Debian packages,"
    echo "whose copyright files hold the licences:"
    for package in $packages; do
        echo "$package"
        cp "/usr/share/doc/$package/copyright" "$output/licenses/$package.txt"
        echo "    licenses/$package.txt"
    done
} >"$output/THIRD-PARTY.txt"
