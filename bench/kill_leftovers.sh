#!/usr/bin/env bash
# What a qel-cli killed with SIGKILL leaves beside the user's files: runs
# build, create, update, remove and extract of a 240 MB archive (300 MB of
# data) in turn,
# kills each at a random moment of its run, and counts the temporary files
# and working folders it left (names starting with ".qel-", packed ".h4d"
# files of the build), then whether the next complete run of the same
# command in that folder removed them. Prints one line per kill and a
# summary.
#
#   bash bench/kill_leftovers.sh [QEL_CLI] [KILLS] [HOOK]
#
# QEL_CLI defaults to build/cli/qel-cli, KILLS to 20. HOOK, when given, is
# preloaded into every run: build/tests/libunnamed_files_hook.so makes
# qel-cli see a file system without unnamed files (vfat, exFAT). The data
# go into a folder under TMPDIR (default /tmp), removed at the end. The
# moments are random but the same for every run of the script (a fixed
# seed); the script measures each command's time once first. COMMANDS (a
# list such as "build extract") takes only those in turn. Not run by the
# tests.
set -euo pipefail

cli=$(realpath "${1:-build/cli/qel-cli}")
kills=${2:-20}
hook=${3:+$(realpath "$3")}
work=$(mktemp -d "${TMPDIR:-/tmp}/qel-kill-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# env execs qel-cli, so the process started in the background is qel-cli
# itself, and the kill reaches it.
runner=("$cli")
[[ -z $hook ]] || runner=(env "LD_PRELOAD=$hook" "$cli")
run_cli()
{
    "${runner[@]}" "$@"
}

# 60 text-like files of 4 MB (packed), 10 bink files of 4 MB (stored, as
# they are) and 200 files of 100 KB: the large ones go past what packing
# in memory takes.
mkdir data
for i in $(seq 0 59); do
    head -c 3000000 /dev/urandom | base64 -w 76 >"data/strings.text$i.txt"
done
for i in $(seq 0 9); do
    head -c 4000000 /dev/urandom >"data/bink.clip$i.bik"
done
for i in $(seq 0 199); do
    head -c 75000 /dev/urandom | base64 -w 76 >"data/table.small$i.txt"
done
run_cli create base.h4r data -q --date 0
run_cli extract base.h4r -o ex -q >/dev/null
mv ex/base.h4l ex/list.h4l
echo "archive: $(stat -c %s base.h4r) bytes, $(ls data | wc -l) entries${hook:+, preloaded $(basename "$hook")}"

mapfile -t updated < <(ls -d data/strings.text*.txt)
mapfile -t removed < <(ls data | grep -E '^(strings|table)' | sed 's/\.[^.]*$/.h4d/' | awk 'NR % 2')

# The folder a command writes into, and the command itself.
folder_of()
{
    case $1 in
        build) echo ex ;;
        extract) echo out ;;
        *) echo . ;;
    esac
}
command_of()
{
    case $1 in
        build) echo build ex/list.h4l -q ;;
        create) echo create new.h4r data -q --date 0 ;;
        update) echo update work.h4r "${updated[@]}" -q --date 0 ;;
        remove) echo remove work.h4r "${removed[@]}" -q ;;
        extract) echo extract base.h4r -o out -q ;;
    esac
}

# Puts the folders back as they were before a run.
reset_state()
{
    rm -rf out new.h4r ex/base.h4r
    cp --reflink=auto base.h4r work.h4r
}

# The temporary names in folder: working folders, temporary files, packed
# files.
temporaries()
{
    (cd "$1" && ls -A | grep -E '^\.qel-|\.h4d$' || true)
}

read -r -a commands <<<"${COMMANDS:-build create update remove extract}"
declare -A seconds
for name in "${commands[@]}"; do
    reset_state
    start=$(date +%s.%N)
    # shellcheck disable=SC2046
    run_cli $(command_of "$name") >/dev/null
    end=$(date +%s.%N)
    seconds[$name]=$(echo "$end - $start" | bc)
    echo "$name: $(printf '%.2f' "${seconds[$name]}") s"
done

RANDOM=4242
left_kills=0 left_names=0 left_bytes=0 kept_names=0
for ((k = 0; k < kills; k++)); do
    name=${commands[k % ${#commands[@]}]}
    folder=$(folder_of "$name")
    reset_state
    mkdir -p "$folder"
    # a moment between 2 % and 98 % of the command's time
    percent=$((2 + RANDOM % 97))
    moment=$(echo "${seconds[$name]} * $percent / 100" | bc -l)
    # shellcheck disable=SC2046
    "${runner[@]}" $(command_of "$name") >/dev/null 2>&1 &
    pid=$!
    sleep "$moment"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    mapfile -t left < <(temporaries "$folder")
    bytes=0
    if ((${#left[@]} > 0)); then
        bytes=$(cd "$folder" && du -scb "${left[@]}" 2>/dev/null | tail -1 | cut -f1)
        left_kills=$((left_kills + 1))
    fi
    left_names=$((left_names + ${#left[@]}))
    left_bytes=$((left_bytes + bytes))

    # the next complete run in the same folder, on the archive as it was
    cp --reflink=auto base.h4r work.h4r
    # shellcheck disable=SC2046
    run_cli $(command_of "$name") >/dev/null 2>&1 || true
    kept=0
    for item in "${left[@]}"; do
        [[ -e $folder/$item ]] && kept=$((kept + 1))
    done
    kept_names=$((kept_names + kept))
    printf '%2d %-7s killed at %5.2f s: %d left (%d bytes), %d still there after the next run\n' \
        $((k + 1)) "$name" "$moment" "${#left[@]}" "$bytes" "$kept"
    for item in "${left[@]}"; do
        rm -rf "${folder:?}/$item"
    done
done
echo "summary: $left_kills of $kills kills left something: $left_names names, $left_bytes bytes;" \
    "$kept_names names still there after the next run"
