#!/usr/bin/env bash
# Checks the install rules and the Debian package of a finished build:
# stages an install into a scratch folder and checks its file list, the
# desktop entry, the AppStream metadata, the file types (through a staged
# MIME database) and the manual page; then builds the .deb with cpack into
# another scratch folder and inspects it. Leaves nothing behind.
#
#     bash scripts/check-packaging.sh [BUILD_DIR]    (default: build)
set -euo pipefail
# (grep in a pipe reads its input to the end rather than -q, so that the
# writer never dies of a closed pipe under pipefail.)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qel_ensure_packages "${QEL_PACKAGING_PACKAGES[@]}"

build_dir="$(cd "${1:-$QEL_ROOT/build}" && pwd)"
app_id=io.github.qel.Qel
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
check() { # check DESCRIPTION COMMAND...: runs the command, reports the outcome
    local description="$1"
    shift
    if "$@" >"$scratch/out" 2>&1; then
        pass "$description"
    else
        fail "$description"
        sed 's/^/    /' "$scratch/out" >&2
    fi
}

# The build made qel-cli when its program file is in the build folder.
has_cli=0
if [ -n "$(find "$build_dir" -name qel-cli -type f -perm -u+x -print -quit)" ]; then
    has_cli=1
fi

# Files a package of this build must hold, relative to the prefix.
expected_files() {
    echo "bin/qel"
    [ "$has_cli" -eq 1 ] && echo "bin/qel-cli"
    echo "share/applications/$app_id.desktop"
    echo "share/icons/hicolor/scalable/apps/$app_id.svg"
    [ "$has_cli" -eq 1 ] && echo "share/man/man1/qel-cli.1.gz"
    echo "share/metainfo/$app_id.metainfo.xml"
    echo "share/mime/packages/$app_id.xml"
}
expected_files | sort >"$scratch/expected"

# --- Staged install ----------------------------------------------------------
stage="$scratch/stage"
prefix=/usr/local
root="$stage$prefix"
if ! DESTDIR="$stage" cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    sed 's/^/    /' "$scratch/install.log" >&2
    fail "cmake --install with DESTDIR"
    exit 1
fi
(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$scratch/staged"
check "staged install holds exactly the expected files" diff -u "$scratch/expected" "$scratch/staged"

is_program() { [ -x "$1" ] && file -b "$1" | grep '^ELF.*executable' >/dev/null; }
check "qel is an executable program" is_program "$root/bin/qel"
if [ "$has_cli" -eq 1 ]; then
    check "qel-cli is an executable program" is_program "$root/bin/qel-cli"
fi

# --- Desktop entry -------------------------------------------------------------
desktop="$root/share/applications/$app_id.desktop"
opens_no_files() { ! grep -q -e '^MimeType=' -e '%[fFuU]' "$1"; }
check "desktop-file-validate" desktop-file-validate "$desktop"
check "desktop entry names the icon" grep -qx "Icon=$app_id" "$desktop"
check "desktop entry starts qel without arguments" grep -qx 'Exec=qel' "$desktop"
check "desktop entry offers to open no files" opens_no_files "$desktop"
check "desktop entry is in Utility and Archiving" grep -qx 'Categories=Utility;Archiving;' "$desktop"
check "the window takes its desktop file name from the same id" \
    grep -qF "setDesktopFileName(QStringLiteral(\"$app_id\"))" "$QEL_ROOT/app/main.cpp"

# --- Icon ----------------------------------------------------------------------
check "icon is well-formed SVG" xmllint --noout "$root/share/icons/hicolor/scalable/apps/$app_id.svg"

# --- AppStream metadata ----------------------------------------------------------
metainfo="$root/share/metainfo/$app_id.metainfo.xml"
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$metainfo"
check "metainfo has the id" grep -qF "<id>$app_id</id>" "$metainfo"
check "metainfo launches the desktop entry" \
    grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
check "metainfo release is the project version $version" grep -qF "<release version=\"$version\"" "$metainfo"

# --- File types ----------------------------------------------------------------
mime="$root/share/mime"
check "xmllint on the MIME types" xmllint --noout "$mime/packages/$app_id.xml"
# update-mime-database reports a bad package file on its output but may
# still exit 0, so its output is read too; its note that the staged folder
# is not on the search path is expected.
if update-mime-database "$mime" >"$scratch/mime.log" 2>&1 \
        && ! grep -qiE 'warning|error|invalid|unknown' "$scratch/mime.log"; then
    pass "update-mime-database accepts the MIME types"
else
    fail "update-mime-database accepts the MIME types"
    sed 's/^/    /' "$scratch/mime.log" >&2
fi
check "x-h4l is a kind of plain text" grep -qxF 'application/x-h4l text/plain' "$mime/subclasses"
# What a file manager would call these files: GIO reads the staged database
# alone. The archive without an extension is known by its first four bytes.
probes="$scratch/probes"
mkdir "$probes"
printf 'H4R\005\010\000\000\000\000\000\000\000' >"$probes/data.h4r"
cp "$probes/data.h4r" "$probes/archive-without-extension"
printf '[H4R File List]\r\ndata.h4r\r\n0\r\n[End]' >"$probes/data.h4l"
content_type_is() {
    local found
    found="$(XDG_DATA_HOME="$scratch/no-user-data" XDG_DATA_DIRS="$root/share" \
        gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p')"
    [ "$found" = "$2" ] || { echo "$1: $found"; return 1; }
}
check "data.h4r is application/x-h4r" content_type_is "$probes/data.h4r" application/x-h4r
check "an archive without extension is application/x-h4r" \
    content_type_is "$probes/archive-without-extension" application/x-h4r
check "data.h4l is application/x-h4l" content_type_is "$probes/data.h4l" application/x-h4l

# --- Manual page -----------------------------------------------------------------
formats_cleanly() { # groff prints nothing for a page without problems
    local out
    out="$(gzip -dc "$1" | groff -man -ww -z 2>&1)" && [ -z "$out" ] || { echo "$out"; return 1; }
}
man_page_version_is() { gzip -dc "$1" | grep "^\.TH QEL-CLI 1 .* \"qel $2\"" >/dev/null; }
if [ "$has_cli" -eq 1 ]; then
    page="$root/share/man/man1/qel-cli.1.gz"
    check "manual page is gzip-compressed" gzip -t "$page"
    check "manual page formats without warnings" formats_cleanly "$page"
    check "manual page is for version $version" man_page_version_is "$page" "$version"
fi

# --- Debian package ----------------------------------------------------------------
debs="$scratch/deb"
if ! cpack -G DEB -B "$debs" --config "$build_dir/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1; then
    sed 's/^/    /' "$scratch/cpack.log" >&2
    fail "cpack -G DEB"
    exit 1
fi
pass "cpack -G DEB"
deb="$debs/qel_${version}_$(dpkg --print-architecture).deb"
check "package file is $(basename "$deb")" test -f "$deb"

dpkg-deb -I "$deb" >"$scratch/info"
field() { sed -n "s/^ $1: //p" "$scratch/info"; }
echo "    Depends: $(field Depends)"
check "package name is qel" test "$(field Package)" = qel
check "package version is $version" test "$(field Version)" = "$version"
check "package has a maintainer" test -n "$(field Maintainer)"
depends_on() { tr ',' '\n' <<<"$(field Depends)" | sed 's/^ *//; s/ .*//' | grep -x "$1" >/dev/null; }
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 zlib1g qt6-qpa-plugins; do
    check "package depends on $package" depends_on "$package"
done

# dpkg-deb -c lists mode, owner, size, date, time and "./usr/bin/qel".
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' >"$scratch/contents"
awk '{ print $3 }' "$scratch/contents" | sed 's|^\./usr/||' | sort >"$scratch/packaged"
check "package holds exactly the expected files under /usr" diff -u "$scratch/expected" "$scratch/packaged"
modes_are_right() {
    local mode owner path want
    while read -r mode owner path; do
        case "$path" in ./usr/bin/*) want=-rwxr-xr-x ;; *) want=-rw-r--r-- ;; esac
        [ "$mode" = "$want" ] && [ "$owner" = root/root ] || { echo "$mode $owner $path"; return 1; }
    done <"$scratch/contents"
}
check "package files belong to root, programs 0755, the rest 0644" modes_are_right
programs_are_stripped() {
    local program
    for program in "$scratch"/unpacked/usr/bin/*; do
        file -b "$program" | grep ', stripped' >/dev/null || { file "$program"; return 1; }
    done
}
dpkg-deb -x "$deb" "$scratch/unpacked"
check "packaged programs are stripped" programs_are_stripped

if [ "$failures" -ne 0 ]; then
    echo "Packaging: $failures check(s) failed" >&2
    exit 1
fi
echo "Packaging: all checks passed"
