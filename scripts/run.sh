#!/usr/bin/env bash
# Installs what is missing, builds qel (the window and the libraries it
# links, not the tests or benchmarks) and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Without a display Qt stops with advice to reinstall, which misleads; say
# what is missing before spending minutes on packages and the build, since
# the window is what this command is for.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "qel's window needs a desktop session or a virtual display (DISPLAY and WAYLAND_DISPLAY are unset): run it from a desktop, or as xvfb-run -a bash $(printf '%q' "$0") (package xvfb)" >&2
    exit 1
fi

qel_ensure_packages
# The same configuration as scripts/test.sh's build folder, so neither
# command configures it again after the other; only the window is built.
qel_configure build
cmake --build "$QEL_ROOT/build" --target qel -j "$(nproc)"
exec "$QEL_ROOT/build/app/qel" "$@"
