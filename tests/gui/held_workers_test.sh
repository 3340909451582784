#!/usr/bin/env bash
# The real program ends promptly, by a restart and by the tray's quit item, while every worker of
# its runtime is held by a call that never ends (reads of a pipe that has a writer but no data):
# the old instance and its web processes are gone and exactly one new instance runs after the
# restart, and the quit ends the last one with status 0. Both ends are timed and printed.
# Usage: held_workers_test.sh <kwenlo> <sni_probe> <source dir>   (under with_xvfb.sh --bus)
set -uo pipefail
exe=$1
probe=$2
src=$3
source "$(dirname "$0")/checks.sh"

bundle="$XDG_DATA_HOME/io.kwenlo.client/hot-bundle"
page="$bundle/active"
work="$HOME/held"
mkdir -p "$page/host" "$work"
cp "$src/tests/fixtures/held_workers_page/"* "$page/"
cp "$src/dist/host/"*.js "$page/host/"
printf '1.0.0' >"$page/.bundle-version"
mkfifo "$bundle/hold.fifo"
workers=$(getconf _NPROCESSORS_ONLN)
((workers < 2)) && workers=2

# The listener: records every report; "holding" is answered only once the file "go" exists.
/usr/bin/python3 -u - "$work" >"$work/listener.log" 2>&1 <<'PY' &
import http.server, os, sys, time
work = sys.argv[1]
class Report(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(work, "reports"), "a") as out:
            out.write(self.path.strip("/") + "\n")
        while self.path == "/holding" and not os.path.exists(os.path.join(work, "go")):
            time.sleep(0.05)
        self.send_response(204)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Report)
open(os.path.join(work, "port"), "w").write(str(server.server_port))
server.serve_forever()
PY
listener=$!
"$probe" watch >"$work/watcher.log" 2>&1 &
watcher=$!
# The writer keeps the pipe open without writing, so that every read waits for data.
sleep 600 >"$bundle/hold.fifo" &
writer=$!
pids=()
trap 'kill $listener $watcher $writer "${pids[@]}" 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq 100); do [[ -s "$work/port" ]] && grep -q '^watching' "$work/watcher.log" && break; sleep 0.1; done
printf 'export default "http://127.0.0.1:%s";\n' "$(cat "$work/port")" >"$page/listener.js"

# until <seconds> <condition…>
until_true() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do ((SECONDS < deadline)) || return 1; sleep 0.1; done
}
reported() { grep -qx "$1" "$work/reports" 2>/dev/null; }
held() { (($(find "/proc/$1/fd" -lname "$bundle/hold.fifo" 2>/dev/null | wc -l) == workers)); }
# Ended: no such process, or one that has ended and waits only to be reaped by its parent (the
# new instance's parent was the old one).
gone() { [[ ! -e /proc/$1/stat ]] || [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) == Z ]]; }
all_gone() { local p; for p in "$@"; do gone "$p" || return 1; done; return 0; }
# The process that owns the n-th item registered with the watcher.
item() { awk '/^registered /{print $2}' "$work/watcher.log" | sed -n "$1p"; }
has_item() { [[ -n $(item "$1") ]]; }
owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '/uint32/{print $2}'
}
elapsed() { echo $((($(date +%s%N) - $1) / 1000000)); }

"$exe" >"$HOME/kwenlo.log" 2>&1 &
first=$!
pids+=("$first")
check "the first start holds all $workers workers" until_true 60 held "$first"
check "its page is waiting to restart" until_true 30 reported holding
children=$(pgrep -P "$first" | tr '\n' ' ')
until_true 30 has_item 1
touch "$work/go"
started=$(date +%s%N)
check "the restart ends the old instance" until_true 10 gone "$first"
echo "restart ended the old instance in $(elapsed "$started") ms"
if gone "$first"; then
  wait "$first"
  check "with status 0" test $? = 0
fi
# shellcheck disable=SC2086
check "its web processes end with it" until_true 30 all_gone $children

check "one new instance starts" until_true 60 has_item 2
second=$(owner "$(item 2)")
[[ -n "$second" ]] && pids+=("$second")
check "the new instance holds all $workers workers too" until_true 60 held "$second"
check "its page did not restart again" until_true 30 reported second
"$probe" click "$(item 2)" Quit || echo "FAILED: the quit item could not be clicked"
started=$(date +%s%N)
check "the quit item ends it" until_true 10 gone "$second"
echo "quit ended the program in $(elapsed "$started") ms"
check "no third instance started" test -z "$(item 3)"

((failures == 0)) || { echo "--- reports"; cat "$work/reports"; echo "--- log"; cat "$HOME/kwenlo.log"; exit 1; }
