#!/usr/bin/env bash
# Runs every GUI test program many times while a busy loop shares its CPU,
# the conditions under which a test that depends on timing fails or hangs,
# and prints how many runs passed, failed and timed out.
#
#   bash scripts/stress-gui-tests.sh [RUNS [BUILD_DIR]]
#
# RUNS defaults to 20, BUILD_DIR to build (built by scripts/test.sh;
# scripts/run.sh builds no tests). One worker per CPU this script may use
# (restrict them with taskset -c 0-1 in front of it): each worker pins
# itself and a busy loop to its CPU and runs its share of the runs one
# after another. The output of a run that did not pass is kept in
# BUILD_DIR/stress/.
set -euo pipefail
QEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=${1:-20}
build="$QEL_ROOT/${2:-build}"
# Under ctest's limit for a whole program (tests/CMakeLists.txt).
limit=240

mapfile -t programs < <(find "$build/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x | sort)
[ ${#programs[@]} -gt 0 ] || { echo "no GUI test programs in $build/tests: build first" >&2; exit 2; }
mapfile -t cpus < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (c = $1; c <= $2; c++) print c; else print $1 }')

results="$build/stress"
rm -rf "$results"
mkdir -p "$results"

# worker INDEX CPU: runs every run whose number modulo the worker count is
# INDEX, each program in turn, with a busy loop on CPU.
worker() {
    local index=$1 cpu=$2 job=0 program run outcome status
    taskset -c "$cpu" sh -c 'while :; do :; done' &
    local spinner=$!
    for program in "${programs[@]}"; do
        for ((run = 1; run <= runs; run++)); do
            job=$((job + 1))
            [ $((job % ${#cpus[@]})) -eq "$index" ] || continue
            status=0
            timeout -k 10 "$limit" taskset -c "$cpu" env QT_QPA_PLATFORM=offscreen TZ=UTC \
                QTEST_FUNCTION_TIMEOUT=90000 "$program" >"$results/run.$job" 2>&1 || status=$?
            case $status in
                0) outcome=passed; rm -f "$results/run.$job" ;;
                124 | 137) outcome=timeout ;;
                *) outcome=failed ;;
            esac
            [ "$outcome" = passed ] || mv "$results/run.$job" "$results/$(basename "$program").$run.$outcome"
            echo "$(basename "$program") $outcome" >>"$results/outcomes.$index"
        done
    done
    kill "$spinner"
}

echo "${#programs[@]} programs x $runs runs on CPUs ${cpus[*]}, each with a busy loop beside it"
for index in "${!cpus[@]}"; do
    worker "$index" "${cpus[$index]}" &
done
wait

cat "$results"/outcomes.* | sort | uniq -c | awk '
    { count[$2] += $1; byprogram[$2] = byprogram[$2] sprintf("  %-24s %-8s %d\n", $2, $3, $1) }
    { total[$3] += $1 }
    END {
        for (p in byprogram) printf "%s", byprogram[p]
        printf "passed %d, failed %d, timed out %d\n", total["passed"], total["failed"], total["timeout"]
    }' | sort
failures=$(cat "$results"/outcomes.* | grep -vc ' passed$' || true)
[ "$failures" -eq 0 ] || { echo "outputs of the runs that did not pass: $results" >&2; exit 1; }
