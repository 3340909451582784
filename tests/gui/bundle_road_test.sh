#!/usr/bin/env bash
# The road of a bundle update on the real program under Xvfb: a page of the program calls
# activate_bundle with an archive placed in the folder that get_bundle_cache_dir names (a bad
# checksum first, which must leave the running bundle alone); after a restart the window shows
# the new bundle from hotbundle://localhost/index.html, whose script and image load through the
# protocol and whose calls reach the own commands; it rolls back, and after the next restart
# the built-in page shows again. Pages report to a small HTTP listener on 127.0.0.1.
# Usage: bundle_road_test.sh <kwenlo> <identifier> <source dir>
set -uo pipefail
source "$(dirname "$0")/x_windows.sh"
exe=$1
identifier=$2
src=$3
root="$XDG_DATA_HOME/$identifier/hot-bundle"
work="$HOME/road"
mkdir -p "$work" "$root"
source "$(dirname "$0")/checks.sh"

python3 -u - "$work/port" >"$work/reports" 2>"$work/listener.log" <<'PY' &
import http.server, sys, urllib.parse
class Report(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print(urllib.parse.unquote(urllib.parse.urlparse(self.path).query), flush=True)
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Report)
open(sys.argv[1], "w").write(str(server.server_port))
server.serve_forever()
PY
listener=$!
pid=""
trap 'kill $pid $listener 2>/dev/null; wait $pid $listener 2>/dev/null' EXIT
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.1; done
port=$(cat "$work/port")

report_js="const report = (text) => fetch('http://127.0.0.1:$port/r?' + encodeURIComponent(text), { mode: 'no-cors' }).catch(() => {});
const ipc = window.__KWENLO_IPC__;"

# The new bundle: a page, a script and an image under root-relative addresses.
mkdir -p "$work/new/assets"
cp "$src/dist/logo.png" "$work/new/logo.png"
cat >"$work/new/index.html" <<HTML
<!doctype html><html><head><meta charset="utf-8"><title>Kwenlo</title></head>
<body><img id="logo" src="/logo.png"><script src="/assets/app.js"></script></body></html>
HTML
cat >"$work/new/assets/app.js" <<JS
$report_js
(async () => {
  await report('bundle page ' + location.href);
  const logo = document.getElementById('logo');
  await logo.decode().then(() => report('image ' + logo.naturalWidth), () => report('image failed'));
  await report('info ' + await ipc.invoke('get_bundle_info', {}));
  await report('rollback ' + await ipc.invoke('rollback_bundle', {}));
})().catch((e) => report('bundle page failed ' + e));
JS
(cd "$work/new" && zip -qr "$root/bundle-2.0.zip" index.html assets logo.png)
sum=$(sha256sum "$root/bundle-2.0.zip" | cut -d' ' -f1)

# The page that drives the update, installed as the bundle in use before the first start.
mkdir -p "$root/active"
printf '0.9' >"$root/active/.bundle-version"
cat >"$root/active/index.html" <<HTML
<!doctype html><html><head><meta charset="utf-8"><title>Kwenlo</title></head>
<body><script src="/driver.js"></script></body></html>
HTML
cat >"$root/active/driver.js" <<JS
$report_js
(async () => {
  const dir = await ipc.invoke('get_bundle_cache_dir', {});
  await report('cache dir ' + dir);
  const zipPath = dir + '/bundle-2.0.zip';
  await ipc.invoke('activate_bundle', { zipPath, version: '2.0', checksum: '0'.repeat(64) })
    .then((a) => report('bad checksum accepted ' + a), (e) => report('bad checksum ' + e));
  await report('info after bad checksum ' + await ipc.invoke('get_bundle_info', {}));
  await report('activate ' + await ipc.invoke('activate_bundle', { zipPath, version: '2.0', checksum: '$sum' }));
})().catch((e) => report('driver failed ' + e));
JS

start() { "$exe" >>"$HOME/kwenlo.log" 2>&1 & pid=$!; }
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""; }
# wait_for <line>: until the listener has heard it (60 s).
wait_for() {
  for _ in $(seq 600); do grep -qxF "$1" "$work/reports" && return 0; sleep 0.1; done
  return 1
}

start
check "driver page learns the cache folder" wait_for "cache dir $root"
check "a bad checksum is refused" \
  wait_for "bad checksum Bundle 校验失败: expected $(printf '0%.0s' {1..64}), actual $sum"
check "the running bundle is untouched by it" wait_for "info after bad checksum 0.9"
check "activation answers its success text" wait_for "activate Bundle 2.0 已激活"
stop

start
check "after a restart the window shows the new bundle" \
  wait_for "bundle page hotbundle://localhost/index.html"
check "its image loads through the protocol" wait_for "image 256"
check "its calls reach the own commands" wait_for "info 2.0"
check "rollback answers its text" wait_for "rollback 已回退到内置 Bundle"
stop
check "no active bundle is left" test ! -e "$root/active"

lines=$(wc -l <"$work/reports")
start
check "after the next restart the built-in page shows" find_window '^Kwenlo$' 30
sleep 3
check "no bundle page runs" test "$(wc -l <"$work/reports")" = "$lines"
stop

((failures == 0)) || { echo "--- reports"; cat "$work/reports"; echo "--- log"; cat "$HOME/kwenlo.log"; exit 1; }
