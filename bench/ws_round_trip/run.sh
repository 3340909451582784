#!/usr/bin/env bash
# Runs the WebSocket round-trip benchmark: an echo server of python3-websockets on 127.0.0.1,
# then the host's WebSocket and the engine's own alternately, N pairs (default 10), all under
# one Xvfb, then the ratios with run count, min and median, and the load.
# Usage: bench/ws_round_trip/run.sh <build>/bench/ws_round_trip/kwenlo_bench_ws [pairs]
set -euo pipefail
bench=$1
pairs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp /tmp/kwenlo-ws-bench.XXXXXX)
coproc server { /usr/bin/python3 "$here/../../tests/support/net/ws_peer.py"; }
trap 'exec {server[1]}>&-; wait "$server_PID" 2>/dev/null; rm -f "$out"' EXIT
read -r port <&"${server[0]}"
url="ws://127.0.0.1:$port/timed"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$here/../../tests/gui/with_xvfb.sh" bash -c '
  for ((i = 0; i < $2; i++)); do
    if ((i % 2 == 0)); then "$1" --shell "$4" >>"$3"; "$1" --peer "$4" >>"$3";
    else "$1" --peer "$4" >>"$3"; "$1" --shell "$4" >>"$3"; fi
  done' _ "$bench" "$pairs" "$out" "$url"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$out"
"$bench" --summarize "$out"
