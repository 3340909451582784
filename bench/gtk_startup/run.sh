#!/usr/bin/env bash
# Runs the start-up benchmark under one Xvfb: the program and the bare window alternately, N
# pairs (default 30), the bare window showing the built-in page's own files.
# Usage: bench/gtk_startup/run.sh <build-folder> [pairs] [settle-ms]
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../tests/gui/with_xvfb.sh" "$build/bench/gtk_startup/gtk_startup_bench" \
  "$build/bench/gtk_startup/kwenlo_startup_probe" "$build/bench/gtk_startup/bare_webkit_window" \
  "$here/../../dist" "${2:-30}" "${3:-500}"
