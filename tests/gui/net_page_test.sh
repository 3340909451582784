#!/usr/bin/env bash
# The real program with a bundle page that uses the network services: a fetch outside the HTTP
# scope and a WebSocket outside its scope are refused (and never reach the server), and a
# WebSocket to the test's server on 127.0.0.1 echoes text and binary frames in order, then closes.
# Usage: net_page_test.sh <kwenlo> <net_test_server> <identifier> <source dir>
set -uo pipefail
exe=$1
server_exe=$2
identifier=$3
src=$4
source "$(dirname "$0")/checks.sh"

"$server_exe" "$HOME/requests.log" >"$HOME/port" 2>"$HOME/server.log" &
server_pid=$!
pid=
trap 'kill $pid $server_pid 2>/dev/null; wait $pid $server_pid 2>/dev/null' EXIT
port=$(server_port "$HOME/port" "$HOME/server.log") || { echo "$port"; exit 1; }

bundle="$XDG_DATA_HOME/$identifier/hot-bundle"
page="$bundle/active"
mkdir -p "$page/host"
cp "$src/tests/fixtures/net_page/"* "$page/"
cp "$src/tests/fixtures/page_results.js" "$page/"
cp "$src/dist/host/"*.js "$page/host/"
printf 'export default { port: %s };\n' "$port" >"$page/server.js"
printf '1.0.0' >"$page/.bundle-version"

"$exe" >"$HOME/kwenlo.log" 2>&1 &
pid=$!

for _ in $(seq 600); do [[ -s "$bundle/results.txt" ]] && break; sleep 0.1; done
[[ -s "$bundle/results.txt" ]] || { echo "FAILED: the page wrote no results"; cat "$HOME/kwenlo.log"; exit 1; }
cat "$bundle/results.txt"
results="$bundle/results.txt"

refused="http://127.0.0.1:$port/refused"
expect invoke.fetch.outside "error:url not allowed on the configured scope: $refused"
expect fetch.outside "error:url not allowed on the configured scope: $refused"
expect websocket.outside \
  "error:websocket url not allowed on the configured scope: ws://[::1]:$port/echo"
expect websocket.connect 'ok:"number"'
expect websocket.text 'ok:{"type":"Text","same":true}'
expect websocket.binary 'ok:{"type":"Binary","isArrayBuffer":true,"length":70256,"same":true}'
expect websocket.order "ok:\"$(seq -s, -f 'm%g' 0 19)\""
expect websocket.close 'ok:{"type":"Close","data":{"code":1000,"reason":"done"}}'
expect websocket.send_after_close 'error:unknown connection id 1'
check "no refused request reached the server" test ! -s "$HOME/requests.log"
check "program keeps running" kill -0 "$pid"
((failures == 0)) || { cat "$HOME/kwenlo.log" "$HOME/requests.log" 2>/dev/null; exit 1; }
