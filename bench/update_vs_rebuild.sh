#!/usr/bin/env bash
# Replacing one entry of a ~200 MB archive: qel-cli update against what it
# saves (extract the whole archive, then build it again) and against a
# plain copy of the archive (cp). The archive holds 1,000 entries: random
# data (packed, as sound and bitmap entries are), text-like data (packed)
# and bink data (stored). Prints the median wall time of each, over RUNS
# runs after one warm-up, and the ratios.
#
#   bash bench/update_vs_rebuild.sh [QEL_CLI] [FOLDER] [RUNS]
#
# QEL_CLI defaults to build/cli/qel-cli, FOLDER (where the temporary files
# go, removed at the end) to /tmp, RUNS to 5. Not run by the tests.
set -euo pipefail

cli=$(realpath "${1:-build/cli/qel-cli}")
parent=${2:-/tmp}
runs=${3:-5}
work=$(mktemp -d "$parent/qel-update-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# 1,000 files of 150 to 250 KB: 70 % random, 20 % text-like, 10 % bink.
mkdir data
list=data/big.h4l
{
    printf '[H4R File List]\r\nbig.h4r\r\n1000\r\n'
    for i in $(seq 0 999); do
        size=$((150000 + (i * 7919) % 100000))
        case $((i % 10)) in
            0) name=bink.clip$i.bik; head -c "$size" /dev/urandom >"data/$name" ;;
            1 | 2) name=strings.text$i.txt; head -c $((size * 3 / 4)) /dev/urandom | base64 -w 76 >"data/$name" ;;
            *) name=sound.noise$i.mp3; head -c "$size" /dev/urandom >"data/$name" ;;
        esac
        printf '%s\r\n' "$name"
    done
    printf '[End]'
} >"$list"
"$cli" build "$list" -q
archive=$work/data/big.h4r
echo "archive: $(stat -c %s "$archive") bytes, 1000 entries"

# the entry replaced: a packed text entry in the middle of the archive
head -c 150000 /dev/urandom | base64 -w 76 >changed.txt
mkdir edit
cp changed.txt edit/strings.text501.txt

# median_seconds COMMAND...: the median wall time of runs runs after one
# warm-up, in seconds.
median_seconds()
{
    local times=() run start end
    for ((run = 0; run <= runs; run++)); do
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        ((run == 0)) || times+=("$(echo "$end - $start" | bc)")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

update() { "$cli" update "$archive" edit/strings.text501.txt -q; }
rebuild() { "$cli" extract "$archive" -o rebuild -q && "$cli" build rebuild/big.h4l -q; }
copy() { cp "$archive" copy.h4r; }
copy_synced() { cp "$archive" copy.h4r && sync copy.h4r; }

t_update=$(median_seconds update)
t_rebuild=$(median_seconds rebuild)
t_copy=$(median_seconds copy)
t_copy_synced=$(median_seconds copy_synced)

printf 'median of %d runs, seconds:\n' "$runs"
printf '  update one entry      %8.3f\n' "$t_update"
printf '  extract + build       %8.3f   (%.1f x update)\n' "$t_rebuild" "$(echo "$t_rebuild / $t_update" | bc -l)"
printf '  cp                    %8.3f   (update is %.2f x cp)\n' "$t_copy" "$(echo "$t_update / $t_copy" | bc -l)"
printf '  cp + sync of the copy %8.3f   (update is %.2f x this)\n' "$t_copy_synced" \
    "$(echo "$t_update / $t_copy_synced" | bc -l)"
