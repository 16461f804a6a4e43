#!/usr/bin/env bash
# Checks the install rules and the Debian packages of a finished release
# build with the window: stages an install into a scratch folder and checks
# its file list, the desktop entry, the AppStream metadata, the file types
# (through a staged MIME database), the manual pages, the changelog, the
# copyright file and the bash completion; then builds the two .debs with
# cpack into another scratch folder, inspects their contents, dependencies
# and programs, and runs lintian on them. Leaves nothing behind.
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
architecture="$(dpkg --print-architecture)"
packages=(qel qel-cli)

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

# Files each package must hold, relative to /usr; no file is in both.
expected_files() { # expected_files PACKAGE
    echo "bin/$1"
    echo "share/doc/$1/changelog.gz"
    echo "share/doc/$1/copyright"
    echo "share/man/man1/$1.1.gz"
    case "$1" in
        qel)
            echo "share/applications/$app_id.desktop"
            echo "share/icons/hicolor/scalable/apps/$app_id.svg"
            echo "share/metainfo/$app_id.metainfo.xml"
            echo "share/mime/packages/$app_id.xml"
            ;;
        qel-cli)
            echo "share/bash-completion/completions/qel-cli"
            ;;
    esac
}
for package in "${packages[@]}"; do
    expected_files "$package" | sort >"$scratch/expected-$package"
done
sort "$scratch"/expected-* >"$scratch/expected"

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
for program in qel qel-cli; do
    check "$program is an executable program" is_program "$root/bin/$program"
done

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
check "metainfo names the project's licence, MIT" grep -qF '<project_license>MIT</project_license>' "$metainfo"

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
# alone. Without an extension, an archive is known by its first four bytes
# and a list by its first line.
probes="$scratch/probes"
mkdir "$probes"
printf 'H4R\005\010\000\000\000\000\000\000\000' >"$probes/data.h4r"
cp "$probes/data.h4r" "$probes/archive-without-extension"
printf '[H4R File List]\r\ndata.h4r\r\n0\r\n[End]' >"$probes/data.h4l"
cp "$probes/data.h4l" "$probes/list-without-extension"
printf 'H4R File List\r\ndata.h4r\r\n' >"$probes/text-without-extension"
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
check "a list without extension is application/x-h4l" \
    content_type_is "$probes/list-without-extension" application/x-h4l
check "other text without extension stays text/plain" \
    content_type_is "$probes/text-without-extension" text/plain

# --- Manual pages ----------------------------------------------------------------
formats_cleanly() { # groff prints nothing for a page without problems
    local out
    out="$(gzip -dc "$1" | groff -man -ww -z 2>&1)" && [ -z "$out" ] || { echo "$out"; return 1; }
}
man_page_version_is() { gzip -dc "$1" | grep "^\.TH $2 1 .* \"qel $3\"" >/dev/null; }
for program in qel qel-cli; do
    page="$root/share/man/man1/$program.1.gz"
    check "$program manual page is gzip-compressed" gzip -t "$page"
    check "$program manual page formats without warnings" formats_cleanly "$page"
    check "$program manual page is for version $version" \
        man_page_version_is "$page" "${program^^}" "$version"
done

# --- Changelog and copyright -------------------------------------------------------
# The changelog is a native package's: one entry for this version, dated by
# the release date of the AppStream metadata.
release_date="$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$metainfo")"
changelog_is_release() { # changelog_is_release FILE
    gzip -dc "$1" >"$scratch/changelog"
    local parsed date
    parsed="$(dpkg-parsechangelog -l "$scratch/changelog" | sed -n 's/^\(Source\|Version\|Date\): //p')"
    date="$(date --utc --rfc-email --date="$release_date")"
    diff -u <(printf '%s\n' qel "$version" "$date") <(echo "$parsed")
}
# The licence text in the copyright file is the one in LICENSE.
licence_matches() { # licence_matches COPYRIGHT
    sed -n '/^License: Expat$/,/^$/{/^ /{s/^ //;s/^\.$//;p}}' "$1" >"$scratch/licence"
    sed -n '/^Permission is hereby granted/,$p' "$QEL_ROOT/LICENSE" | diff -u - "$scratch/licence"
}
for package in "${packages[@]}"; do
    doc="$root/share/doc/$package"
    check "$package changelog is version $version of $release_date" changelog_is_release "$doc/changelog.gz"
    check "$package copyright file is machine-readable" \
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
    check "$package copyright file carries the licence in LICENSE" licence_matches "$doc/copyright"
done

# --- Bash completion ---------------------------------------------------------------
# The completion offers what the program's own help lists: its commands,
# every command's options and the data types. What it offers for WORDS, the
# last being the word under completion, one per line and sorted:
completion="$root/share/bash-completion/completions/qel-cli"
cli="$root/bin/qel-cli"
completions() { # completions WORD...
    bash -c 'compopt() { :; }
        source "$1"
        shift
        COMP_WORDS=(qel-cli "$@")
        COMP_CWORD=$#
        _qel_cli
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sort
}
help_section() { # help_section TITLE ARGS...: first words of a section of the help
    # (a description wrapped onto further lines starts further in)
    local title="$1"
    shift
    "$cli" "$@" --help | awk -v title="$title:" '
        $0 == title { on = 1; next }
        /^$/ { on = 0 }
        on && /^  [^ ]/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' | sort
}
help_types() {
    "$cli" list --help | sed -n '/^Data types for --type:/,$p' | sed 's/^Data types for --type://' \
        | tr ', .' '\n\n\n' | sed '/^$/d' | sort
}
completes() { # completes WANTED WORD...: the completions of WORD... are WANTED
    local wanted="$1"
    shift
    diff -u <(echo "$wanted") <(completions "$@")
}
check "bash completion is valid bash" bash -n "$completion"
check "completes the commands" completes "$(help_section Subcommands)" ''
check "completes qel-cli's own options" completes "$(help_section Options)" -
commands=()
mapfile -t commands < <(help_section Subcommands)
for command in "${commands[@]}"; do
    check "completes the options of $command" \
        completes "$(help_section Options "$command")" "$command" archive -
done
check "completes the data types after --type" completes "$(help_types)" extract data.h4r --type ''
folders_after_output() (
    mkdir -p "$scratch/completion/work"
    touch "$scratch/completion/data.h4r"
    cd "$scratch/completion"
    completes work extract data.h4r -o ''
    completes "$(printf 'data.h4r\nwork')" verify ''
)
check "completes folders after -o and files elsewhere" folders_after_output
# Entry names are an archive's own text: each is offered as the one word the
# shell reads back as that name, and nothing in a name is run. create makes
# the entries from files named with shell syntax, a pointer entry whose
# name holds a backslash and one whose name starts with '-', which is
# offered behind "-- " until the line holds one; whatever runs would touch
# PROOF in the folder the completions run in.
names="$scratch/names"
mkdir -p "$names/files"
(cd "$names/files" && touch 'strings.$(touch PROOF).txt' 'strings.`touch PROOF`.txt' 'strings.{a,b}.txt' \
    'strings.my name.txt' "strings.it's.txt" 'strings.say "hi".txt' 'strings.*.txt')
"$cli" create -q "$names/names.h4r" "$names/files" --pointer 'back\u000A=path' --pointer=-o=path
cp "$names/names.h4r" "$names/entry names.h4r"
offers() { # offers ARCHIVE WORD WANTED...: after "cat ARCHIVE", WORD completes to WANTED
    local archive="$1" word="$2"
    shift 2
    (cd "$names" && PATH="$root/bin:$PATH" completes "$(printf '%s\n' "$@" | sort)" cat "$archive" "$word")
}
offers_after() { # offers_after WANTED WORD...: the completions of WORD... in the names folder are WANTED
    local wanted="$1"
    shift
    (cd "$names" && PATH="$root/bin:$PATH" completes "$wanted" "$@")
}
check "offers every entry name as one word, quoted" offers names.h4r '' \
    'strings.\$\(touch\ PROOF\).h4d' 'strings.\`touch\ PROOF\`.h4d' 'strings.\{a\,b\}.h4d' \
    'strings.my\ name.h4d' "strings.it\\'s.h4d" 'strings.say\ \"hi\".h4d' 'strings.\*.h4d' \
    'back\\u000A.h4d' '-- -o.h4d'
check "offers a name that starts with - behind --, also for a typed \\-" offers_after '-- -o.h4d' extract names.h4r '\-'
check "offers a name that starts with - as it is after --" offers_after '-o.h4d' extract names.h4r -- '-'
check "takes the word after -- for the archive" offers_after '-o.h4d' extract -- names.h4r '-'
check "completes a name typed with an escaped space" offers names.h4r 'strings.my\ na' 'strings.my\ name.h4d'
check "completes a name after an opening single quote" offers names.h4r "'strings.my na" "'strings.my name.h4d"
check "completes a name after an opening double quote" offers names.h4r '"strings.my na' '"strings.my name.h4d'
check "quotes a single quote within single quotes" offers names.h4r "'strings.it" "'strings.it'\\''s.h4d"
check "quotes a double quote within double quotes" offers names.h4r '"strings.sa' '"strings.say \"hi\".h4d'
check "offers a name with braces as one name" offers names.h4r 'strings.{' 'strings.\{a\,b\}.h4d'
check "reads the archive's name as the shell does" offers "'entry names.h4r'" 'b' 'back\\u000A.h4d'
check "runs nothing an entry name holds" test ! -e "$names/PROOF"

# --- Debian packages ---------------------------------------------------------------
debs="$scratch/deb"
if ! cpack -G DEB -B "$debs" --config "$build_dir/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1; then
    sed 's/^/    /' "$scratch/cpack.log" >&2
    fail "cpack -G DEB"
    exit 1
fi
pass "cpack -G DEB"

field() { dpkg-deb -f "$debs/${1}_${version}_$architecture.deb" "$2"; }
depends_on() { # depends_on PACKAGE DEPENDENCY_PATTERN: the package depends on a match
    field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -x "$2" >/dev/null
}
depends_on_no_qt() {
    [ -n "$(field qel-cli Depends)" ] || return 1
    if depends_on qel-cli 'libqt6.*\|qt6-.*'; then
        field qel-cli Depends
        return 1
    fi
}
# dpkg-deb -c lists mode, owner, size, date, time and "./usr/bin/qel".
modes_are_right() { # modes_are_right CONTENTS
    local mode owner path want
    while read -r mode owner path; do
        case "$path" in ./usr/bin/*) want=-rwxr-xr-x ;; *) want=-rw-r--r-- ;; esac
        [ "$mode" = "$want" ] && [ "$owner" = root/root ] || { echo "$mode $owner $path"; return 1; }
    done <"$1"
}
# What a distribution asks of a program it ships: stripped, no .comment
# section, position-independent, relocations read-only and bound at
# start-up, stack canaries and the checked variants of libc functions.
hardened() { # hardened PROGRAM
    local dynamic sections segments symbols
    dynamic="$(readelf -d -W "$1")"
    sections="$(readelf -S -W "$1")"
    segments="$(readelf -l -W "$1")"
    symbols="$(readelf --dyn-syms -W "$1")"
    file -b "$1" | grep ', stripped' >/dev/null || { echo "not stripped"; return 1; }
    ! grep -F ' .comment ' <<<"$sections" >/dev/null || { echo ".comment section"; return 1; }
    grep -E 'FLAGS_1.* PIE' <<<"$dynamic" >/dev/null || { echo "not PIE"; return 1; }
    grep -F 'GNU_RELRO' <<<"$segments" >/dev/null || { echo "no RELRO"; return 1; }
    grep -E '\(FLAGS\).*BIND_NOW' <<<"$dynamic" >/dev/null || { echo "no BIND_NOW"; return 1; }
    grep -F '__stack_chk_fail' <<<"$symbols" >/dev/null || { echo "no stack protector"; return 1; }
    grep -E ' __[a-z]+_chk(@|$)' <<<"$symbols" >/dev/null || { echo "no fortified functions"; return 1; }
}
for package in "${packages[@]}"; do
    deb="$debs/${package}_${version}_$architecture.deb"
    check "package file is $(basename "$deb")" test -f "$deb"
    [ -f "$deb" ] || continue
    echo "    $package Depends: $(field "$package" Depends)"
    check "$package package name" test "$(field "$package" Package)" = "$package"
    check "$package package version is $version" test "$(field "$package" Version)" = "$version"
    check "$package package has a maintainer" test -n "$(field "$package" Maintainer)"

    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' >"$scratch/contents-$package"
    awk '{ print $3 }' "$scratch/contents-$package" | sed 's|^\./usr/||' | sort >"$scratch/packaged-$package"
    check "$package holds exactly its files under /usr" \
        diff -u "$scratch/expected-$package" "$scratch/packaged-$package"
    check "$package files belong to root, programs 0755, the rest 0644" \
        modes_are_right "$scratch/contents-$package"
    dpkg-deb -x "$deb" "$scratch/unpacked-$package"
    check "$package program is stripped and hardened" hardened "$scratch/unpacked-$package/usr/bin/$package"
done
check "no file is in both packages" \
    test -z "$(comm -12 "$scratch/packaged-qel" "$scratch/packaged-qel-cli")"
for dependency in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 zlib1g libdeflate0 qt6-qpa-plugins; do
    check "qel depends on $dependency" depends_on qel "$dependency"
done
for dependency in libc6 libstdc++6 zlib1g libdeflate0; do
    check "qel-cli depends on $dependency" depends_on qel-cli "$dependency"
done
check "qel-cli depends on no Qt package" depends_on_no_qt

# lintian as a distribution runs it. Errors and warnings fail (so does a
# package lintian cannot read), and so do the informational tags on
# hardening and unneeded sections; the other informational and pedantic tags
# are printed (README, Packaging, says why each is accepted).
lintian_passes() {
    local status=0
    lintian --fail-on error,warning -EvIL +pedantic --tag-display-limit 0 "$debs"/*.deb \
        >"$scratch/lintian.log" 2>&1 || status=$?
    grep -E '^[EWIPX]: ' "$scratch/lintian.log" >"$scratch/tags" || true
    if [ "$status" -ne 0 ] || grep -E '^I: .* (hardening-|binary-has-unneeded-section)' "$scratch/tags"; then
        grep -v '^[IPXN]: ' "$scratch/lintian.log"
        return 1
    fi
}
check "lintian finds no error, warning or hardening problem in either package" lintian_passes
grep -E '^[IPX]: ' "$scratch/tags" | sed 's/^/    lintian: /' || true

if [ "$failures" -ne 0 ]; then
    echo "Packaging: $failures check(s) failed" >&2
    exit 1
fi
echo "Packaging: all checks passed"
