#!/usr/bin/env bash
# Checks that the Linux qel-cli and the Windows qel-cli.exe (run under wine)
# make the same bytes: both create an archive from one folder; both extract
# it into the same files and the same list and build it back into the same
# archive; and each extracts the archive the other built alike.
#
#   bash scripts/cross-check.sh LINUX_QEL_CLI WINDOWS_QEL_CLI_EXE
#
# The window's Extract and Build give what qel-cli's extract and build give
# on the same system (the GUI test test_same_as_cli, run on both), so this
# check covers the window's results on Windows too.
#
# wine must be set up (scripts/windows.sh does it). The Windows program is
# given its paths as Z:\... , the drive wine maps to the Linux root.
set -euo pipefail
linux_cli=$1
windows_cli=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
run_windows() { qel_wine "$windows_cli" "$@"; }
fail() { echo "cross-system check: $*" >&2; exit 1; }

# Files whose bytes a text-mode open or a code page would change: CR LF,
# byte 0x1A, a Latin-1 name; a larger file packs into several deflate
# blocks.
mkdir "$work/files"
printf 'line one\r\nline two\n\x1a after the end-of-file byte\n' >"$work/files/text.txt"
printf 'caf\xe9 \x85\n' >"$work/files/café.txt"
for i in $(seq 1 4000); do printf 'entry %d of the larger file\n' "$i"; done >"$work/files/large.txt"
touch -d @1700000000 "$work/files"/*

# create: one folder, the same date for every entry
"$linux_cli" create -q --date 1700000000 "$work/linux.h4r" "$work/files"
run_windows create -q --date 1700000000 "$(windows_path "$work/windows.h4r")" "$(windows_path "$work/files")"
cmp "$work/linux.h4r" "$work/windows.h4r" || fail "create made different archives"

# Each extracts the archive both built and builds it back from its own
# list; a Latin-1 name is its bytes in a Linux file name and its characters
# (UTF-8 in wine's Linux file name) on Windows, so each system builds from
# the files it extracted itself.
"$linux_cli" extract -q "$work/linux.h4r" -o "$work/from-linux"
run_windows extract -q "$(windows_path "$work/linux.h4r")" -o "$(windows_path "$work/from-windows")"
same_extraction() {
    cmp "$1/$3" "$2/$3" || fail "the lists differ between the systems"
    local line name windows_name files=0
    while IFS= read -r line; do
        name=${line%$'\r'}
        windows_name=$(printf '%s' "$name" | iconv -f LATIN1 -t UTF-8)
        cmp "$1/$name" "$2/$windows_name" || fail "the systems extracted different bytes for $windows_name"
        files=$((files + 1))
    done < <(sed -n '4,$p' "$1/$3" | grep -av '^\[End\]')
    [ "$files" -eq 3 ] || fail "expected 3 extracted files, found $files"
}
same_extraction "$work/from-linux" "$work/from-windows" linux.h4l
cmp "$work/files/text.txt" "$work/from-windows/text.unk" || fail "qel-cli.exe changed the bytes of text.txt"

"$linux_cli" build -q "$work/from-linux/linux.h4l"
run_windows build -q "$(windows_path "$work/from-windows/linux.h4l")"
cmp "$work/from-linux/linux.h4r" "$work/from-windows/linux.h4r" || fail "build made different archives"

# each extracts the archive the other built
run_windows extract -q "$(windows_path "$work/from-linux/linux.h4r")" -o "$(windows_path "$work/windows-extracted")"
"$linux_cli" extract -q "$work/from-windows/linux.h4r" -o "$work/linux-extracted"
same_extraction "$work/linux-extracted" "$work/windows-extracted" linux.h4l
echo "cross-system check: create, build and extract give the same bytes on Linux and Windows"
