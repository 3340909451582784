#!/usr/bin/env bash
# A close sent as a window manager sends it (WM_DELETE_WINDOW) hides the window of the real
# program; the process keeps running.
# Usage: close_hides_test.sh <kwenlo> <x_probe>
set -uo pipefail
source "$(dirname "$0")/x_windows.sh"
exe=$1
x_probe=$2
"$exe" >"$HOME/kwenlo.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=$(find_window '^Kwenlo$')
[[ -n "$win" ]] || { echo "FAILED: no window"; cat "$HOME/kwenlo.log"; exit 1; }
"$x_probe" close "$win" || exit 1
hidden=0
for _ in $(seq 50); do
  if xwininfo -id "$win" 2>/dev/null | grep -q IsUnMapped; then hidden=1; break; fi
  sleep 0.1
done
((hidden)) || { echo "FAILED: the window was not hidden"; exit 1; }
echo "ok: window hidden"
sleep 2
kill -0 "$pid" || { echo "FAILED: the program ended"; cat "$HOME/kwenlo.log"; exit 1; }
echo "ok: program still running"
xwininfo -id "$win" >/dev/null 2>&1 || { echo "FAILED: the window was destroyed"; exit 1; }
echo "ok: window kept"
