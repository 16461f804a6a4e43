#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the
# full build (engine and headless GUI tests), then everything again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz harnesses'
# seeds and fault reproducers, last the Windows build of the engine and
# qel-cli with its tests under wine, the cross-system check and the zip.
# Each stage's wall time is printed when it ends, and all of them at the end.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stage_times=()
# stage NAME COMMAND...: runs COMMAND and notes how long it took.
stage() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    local took=$((SECONDS - start))
    stage_times+=("$(printf '%-34s %3d min %02d s' "$name" $((took / 60)) $((took % 60)))")
    echo "== $name: $((took / 60)) min $((took % 60)) s"
}

full_tests() {
    qel_build build
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$QEL_ROOT/build" --output-on-failure -j "$(nproc)"
}

# The window too: a slot that uses freed memory fails here, not on a desktop.
sanitizer_tests() {
    qel_build build-sanitize -DQEL_GUI=ON -DQEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$QEL_ROOT/build-sanitize" --output-on-failure -j "$(nproc)"
}

stage "packages" qel_ensure_packages
stage "full build and tests" full_tests
stage "sanitizer build and tests" sanitizer_tests
# Install rules and the Debian package of the full build: a staged install
# and a .deb made in scratch folders, validated and inspected.
stage "packaging checks" bash "$QEL_ROOT/scripts/check-packaging.sh" "$QEL_ROOT/build"
# The fuzz harnesses, built with clang in build-fuzz: the generated seeds and
# the reproducers of past faults run once through each of them.
stage "fuzz replay" bash "$QEL_ROOT/scripts/fuzz.sh" --replay
# Windows: cross-built with MinGW, tested under wine (scripts/windows.sh).
stage "Windows build, tests and zip" bash "$QEL_ROOT/scripts/windows.sh"

printf '%s\n' "Stage times:" "${stage_times[@]}"
