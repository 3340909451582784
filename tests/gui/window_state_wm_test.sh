#!/usr/bin/env bash
# The real program under a real window manager (xfwm4, which places a window that is maximised
# before it is mapped by its maximised frame): a window saved as maximised reopens maximised, and
# once the user unmaximises it, it is where it was saved, start after start, and the file keeps
# that place.
# Usage: window_state_wm_test.sh <kwenlo> <x_probe>   (run under with_xvfb.sh --bus, 1920×1080)
set -uo pipefail
source "$(dirname "$0")/x_windows.sh"
exe=$1
x_probe=$2
pid=
wm=
trap '[[ -n $pid ]] && kill $pid 2>/dev/null; [[ -n $wm ]] && kill $wm 2>/dev/null; wait' EXIT
failed() { echo "FAILED: $*"; cat "$HOME/kwenlo.log"; exit 1; }
maximized() { xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
not_maximized() { ! maximized; }
saved() { [[ "$(tr -d ' \n' <"$state")" == "$1" ]]; }

xfwm4 --compositor=off --sm-client-disable >"$HOME/wm.log" 2>&1 &
wm=$!
managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for managed || failed "xfwm4 did not start: $(cat "$HOME/wm.log")"

state="$XDG_CONFIG_HOME/io.kwenlo.client/.window-state.json"
mkdir -p "$(dirname "$state")"
normal='{"main":{"height":700,"maximized":false,"width":1000,"x":100,"y":150}}'
printf '%s' "${normal/false/true}" >"$state"

first_place=
for start in 1 2 3; do
  "$exe" >"$HOME/kwenlo.log" 2>&1 &
  pid=$!
  win=$(find_window '^Kwenlo$') || failed "no window"
  wait_for maximized || failed "start $start: the window did not open maximised"
  "$x_probe" unmaximize "$win"
  wait_for not_maximized || failed "start $start: the window manager did not unmaximise it"
  wait_for saved "$normal" || failed "start $start: the file after unmaximising: $(cat "$state")"
  place=$(geometry "$win")
  [[ -z "$first_place" ]] && first_place=$place
  [[ "$place" == "$first_place" ]] || failed "start $start: unmaximised at $place, first at $first_place"
  echo "ok: start $start: reopened maximised, unmaximised where it was saved ($place)"
  "$x_probe" maximize "$win"
  wait_for saved "${normal/false/true}" || failed "start $start: maximising was not saved: $(cat "$state")"
  kill "$pid"
  wait "$pid" 2>/dev/null
  pid=
done
