#!/usr/bin/env bash
# Installs what is missing, builds qel and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qel_ensure_packages
qel_build build
exec "$QEL_ROOT/build/app/qel" "$@"
