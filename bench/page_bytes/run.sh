#!/usr/bin/env bash
# Runs the page-bytes benchmark: for each of N pairs (default 10), the program's fs write and a
# bare page's POST, then the program's WebSocket send and the python3-websockets client, all
# under one Xvfb with one server, then prints the ratios with run count, min and median.
# Usage: bench/page_bytes/run.sh <build>/bench/page_bytes/kwenlo_bench_page_bytes [pairs]
set -euo pipefail
bench=$1
pairs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp /tmp/kwenlo-page-bytes.XXXXXX)
ports=$(mktemp /tmp/kwenlo-page-bytes-port.XXXXXX)
# Debian's interpreter, which has python3-websockets.
/usr/bin/python3 "$here/ws_server.py" >"$ports" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$out" "$ports"' EXIT
for _ in $(seq 100); do [[ -s $ports ]] && break; sleep 0.1; done
url="ws://127.0.0.1:$(head -1 "$ports")/"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$here/../../tests/gui/with_xvfb.sh" bash -c '
  for ((i = 0; i < $2; i++)); do
    "$1" --fs-shell >>"$3"
    "$1" --fs-peer >>"$3"
    "$1" --ws-shell "$4" >>"$3"
    /usr/bin/python3 "$5" "$4" >>"$3"
  done' _ "$bench" "$pairs" "$out" "$url" "$here/ws_client.py"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" --summarize "$out"
