#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, GUI under Xvfb, fuzz replay).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${KWENLO_BUILD_DIR:-$root/build}
export DBUS_SESSION_BUS_ADDRESS=disabled:
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
