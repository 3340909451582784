#!/usr/bin/env bash
# Runs the bridge benchmark: the project's bridge, the lean bare peer (the engine's own
# serialization only) and the bare peer that JSON-encodes on both sides, alternately, N rounds
# (default 10), all under one Xvfb, then prints the ratios against each peer with run count, min
# and median, and the load.
# Usage: bench/bridge/run.sh <build>/bench/bridge/kwenlo_bench_bridge [pairs]
set -euo pipefail
bench=$1
pairs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp /tmp/kwenlo-bridge-bench.XXXXXX)
trap 'rm -f "$out"' EXIT
# The machine's load goes with the figures: they are only comparable at a like load.
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$here/../../tests/gui/with_xvfb.sh" bash -c '
  for ((i = 0; i < $2; i++)); do
    "$1" --shell >>"$3"
    "$1" --lean >>"$3"
    "$1" --peer >>"$3"
  done' _ "$bench" "$pairs" "$out"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$out"
"$bench" --summarize "$out"
