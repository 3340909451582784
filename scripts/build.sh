#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (or $KWENLO_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${KWENLO_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KWENLO_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" --parallel "${KWENLO_JOBS:-$(nproc)}"
