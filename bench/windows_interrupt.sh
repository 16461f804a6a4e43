#!/usr/bin/env bash
# How long qel-cli.exe takes under wine to end after Ctrl-C: update,
# create over an existing archive and extract into a folder with a list,
# each of 6 files of 24 MB of packable text on one thread, sent Ctrl-C
# through its console (build-windows/tests/console_event.exe) once it has
# started writing. Prints, per command and try, the exit code and the
# milliseconds from the event to the program's end, and whether the old
# archive (or list) is unchanged and nothing was left beside it.
#
#   bash bench/windows_interrupt.sh [BUILD_WINDOWS] [TRIES]
#
# BUILD_WINDOWS defaults to build-windows (made by scripts/windows.sh
# --build), TRIES to 5. The data go into a folder under TMPDIR (default
# /tmp), removed at the end. Not run by the tests.
set -euo pipefail

build=$(realpath "${1:-build-windows}")
tries=${2:-5}
cli="$build/cli/qel-cli.exe"
helper="$build/tests/console_event.exe"
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
work=$(mktemp -d "${TMPDIR:-/tmp}/qel-interrupt-bench-XXXXXX")
# The wine server is stopped at the end: one left running keeps this
# script's output open, and whoever reads it (a pipe, a log) waits on.
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
wineserver -p >/dev/null 2>&1 || true

mkdir data
for i in 1 2 3 4 5 6; do
    head -c $((18 << 20)) /dev/urandom | base64 -w 76 >"data/strings.s$i.txt"
done
mkdir logs
printf 'the old text' >strings.old.txt
wine "$cli" create old.h4r strings.old.txt >/dev/null
wine "$cli" create packed.h4r data >/dev/null
list=$'[H4R File List]\r\npacked.h4r\r\n1\r\nstrings.s1.txt\r\n[End]'

# run COMMAND WATCHED ARGUMENTS...: one try; prints a line of figures
run() {
    local command=$1 watched=$2
    shift 2
    local before
    before=$(ls -A "$watched" | sort)
    local figures
    figures=$(wine "$helper" "$watched" logs/out.txt logs/err.txt "$cli" "$@" </dev/null | tr -d '\r')
    local left
    left=$(comm -13 <(echo "$before") <(ls -A "$watched" | sort) | grep -v '^strings\.' | tr '\n' ' ' || true)
    printf '%-8s exit %-4s %8s ms   left: %s\n' "$command" "${figures%% *}" "${figures#* }" "${left:-nothing}"
}

for try in $(seq "$tries"); do
    cp old.h4r target.h4r
    run update . update target.h4r data/strings.s1.txt data/strings.s2.txt data/strings.s3.txt -j 1
    cmp -s old.h4r target.h4r || echo "update: the old archive changed"
    run create . create target.h4r data -j 1
    cmp -s old.h4r target.h4r || echo "create: the old archive changed"
    rm -rf out && mkdir out && printf '%s' "$list" >out/packed.h4l
    run extract out extract packed.h4r -o out -j 1
    [ "$(cat out/packed.h4l)" = "$list" ] || echo "extract: the list changed"
done
