#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang in build-fuzz and runs
# them.
#
#   bash scripts/fuzz.sh [SECONDS]   fuzz every harness for SECONDS (default
#                                    60), QEL_FUZZ_JOBS at a time (default:
#                                    the number of cores)
#   bash scripts/fuzz.sh --replay    run the generated seeds and the fault
#                                    reproducers once through every harness;
#                                    fails on any crash, leak or hang
#
# The seeds are generated afresh each time into build-fuzz/fuzz-inputs. What
# fuzzing learns stays in build-fuzz/corpus/HARNESS; crashing inputs go to
# build-fuzz/findings/HARNESS/ and the output of each run to
# build-fuzz/logs/HARNESS.log.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qel_ensure_packages clang libclang-rt-dev

BUILD="$QEL_ROOT/build-fuzz"
HARNESSES=(fuzz_archive_reader fuzz_extract fuzz_list_build fuzz_unpack fuzz_whole_inflate)
# the kind of input each harness reads, a folder name under seeds/ and regress/
declare -A INPUT_KIND=(
    [fuzz_archive_reader]=archive
    [fuzz_extract]=archive
    [fuzz_list_build]=list
    [fuzz_unpack]=unpack
    [fuzz_whole_inflate]=whole
)
# a memory limit far above what any input needs, so that an allocation
# driven by a count in the input shows as a finding
LIMITS=(-rss_limit_mb=2048 -malloc_limit_mb=512)

mode=fuzz
seconds=60
case "${1:-}" in
    --replay) mode=replay ;;
    "") ;;
    *[!0-9]* | 0) echo "usage: $0 [SECONDS | --replay]" >&2; exit 2 ;;
    *) seconds=$1 ;;
esac

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$QEL_ROOT" -B "$BUILD" -DQEL_GUI=OFF -DQEL_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD" -j "$(nproc)" --target "${HARNESSES[@]}" make_seeds

INPUTS="$BUILD/fuzz-inputs"
rm -rf "$INPUTS"
"$BUILD/fuzz/make_seeds" "$INPUTS"
mkdir -p "$BUILD/logs"

# The harnesses make a scratch folder per input under TMPDIR: in memory when
# possible (creating and removing files on a disk costs more than most
# inputs), and in a folder of this run's own, so that the folders of inputs
# that crashed go with it.
scratch_base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
TMPDIR=$(mktemp -d "$scratch_base/qel-fuzz-run-XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

# The input files of one kind: seeds and reproducers.
input_files() {
    find "$INPUTS/seeds/$1" "$INPUTS/regress/$1" -type f 2>/dev/null | sort
}

if [ "$mode" = replay ]; then
    started=$SECONDS
    failures=0
    for harness in "${HARNESSES[@]}"; do
        mapfile -t files < <(input_files "${INPUT_KIND[$harness]}")
        log="$BUILD/logs/$harness-replay.log"
        # libFuzzer's own timeout interrupts a blocked system call instead of
        # reporting it, so a hang is caught from outside
        if ASAN_OPTIONS=detect_leaks=1 timeout 120 "$BUILD/fuzz/$harness" "${LIMITS[@]}" -timeout=0 \
            "${files[@]}" >"$log" 2>&1; then
            echo "replay $harness: ${#files[@]} inputs passed"
        else
            echo "replay $harness: FAILED, see $log"
            grep -E "contract broken|ERROR|SUMMARY|Running:" "$log" | tail -n 6 || true
            failures=$((failures + 1))
        fi
    done
    echo "replay took $((SECONDS - started)) s"
    [ "$failures" -eq 0 ]
    exit
fi

jobs_at_once=${QEL_FUZZ_JOBS:-$(nproc)}
marker="$BUILD/logs/.fuzz-start"
touch "$marker"

fuzz_one() {
    local harness=$1 kind=${INPUT_KIND[$1]}
    mkdir -p "$BUILD/corpus/$harness" "$BUILD/findings/$harness" "$INPUTS/regress/$kind"
    "$BUILD/fuzz/$harness" "$BUILD/corpus/$harness" "$INPUTS/seeds/$kind" "$INPUTS/regress/$kind" \
        "${LIMITS[@]}" -timeout=20 -max_len=8192 -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$BUILD/findings/$harness/" >"$BUILD/logs/$harness.log" 2>&1
}

echo "Fuzzing ${#HARNESSES[@]} harnesses for $seconds s each, $jobs_at_once at a time"
for harness in "${HARNESSES[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do
        wait -n || true
    done
    fuzz_one "$harness" &
done
wait || true

# final_stat LOG NAME: one of the figures -print_final_stats=1 prints.
final_stat() {
    grep -E "^stat::$2:" "$1" | awk '{print $2}' || true
}

found=0
for harness in "${HARNESSES[@]}"; do
    log="$BUILD/logs/$harness.log"
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    new=$(find "$BUILD/findings/$harness" -type f -newer "$marker" | wc -l)
    found=$((found + new))
    echo "== $harness"
    echo "   ${last:-no status line}"
    echo "   execs: $(final_stat "$log" number_of_executed_units)," \
         "exec/s: $(final_stat "$log" average_exec_per_sec)," \
         "corpus files: $(find "$BUILD/corpus/$harness" -type f | wc -l)," \
         "peak RSS: $(final_stat "$log" peak_rss_mb) MB"
    echo "   new findings: $new in $BUILD/findings/$harness/"
    if [ "$new" -gt 0 ]; then
        grep -E "contract broken|ERROR: |SUMMARY" "$log" | head -n 3 | sed 's/^/   /' || true
    fi
done
[ "$found" -eq 0 ]
