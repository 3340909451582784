#!/usr/bin/env bash
# The real program remembers where its window was: move and resize it, hide it, quit from the
# tray, start again and find the same geometry. A saved position that no monitor shows any
# more is not used (the window is centred), and a corrupt file is ignored and replaced.
# Usage: window_state_test.sh <kwenlo> <x_probe>   (run under with_xvfb.sh --tray, 1920×1080)
set -uo pipefail
source "$(dirname "$0")/x_windows.sh"
exe=$1
x_probe=$2
pid=
trap '[[ -n $pid ]] && { kill $pid 2>/dev/null; wait $pid 2>/dev/null; }' EXIT
failed() { echo "FAILED: $*"; cat "$HOME/kwenlo.log"; exit 1; }
not_mapped() { ! xwininfo -id "$win" 2>/dev/null | grep -q IsViewable; }
start() {
  "$exe" >"$HOME/kwenlo.log" 2>&1 &
  pid=$!
  win=$(find_window '^Kwenlo$') || failed "no window"
  icon=$(find_window '^dovrin-main-tray$' 40) || failed "no tray icon"
}
expect_geometry() {  # expect_geometry "<x y w h>" <what>
  local seen
  has() { [[ "$(geometry "$win")" == "$1" ]]; }
  wait_for has "$1" || failed "$2: window at $(geometry "$win"), expected $1"
  echo "ok: $2 ($1)"
}
quit_from_tray() {  # from a hidden window, as the tray test does
  "$x_probe" close "$win" || failed "close not sent"
  wait_for not_mapped || failed "the window was not hidden"
  ended() { ! kill -0 "$pid" 2>/dev/null; }
  # The default menu is "Show", "Quit". A menu that has not opened yet takes no keys: retry.
  for _ in 1 2 3; do
    xdotool mousemove --window "$icon" 8 8 click 3
    sleep 1
    xdotool key Down Down Return
    wait_for ended && break
  done
  ended || failed "the quit item did not end the program"
  wait "$pid"
  local status=$?
  pid=
  ((status == 0)) || failed "the program ended with status $status"
}

# No file yet: the configured size, centred on the 1920×1080 screen.
start
expect_geometry "320 140 1280 800" "first start opens as configured"
state=$(find "$XDG_CONFIG_HOME" -name .window-state.json | head -n1)
[[ -n "$state" ]] || wait_for bash -c "find '$XDG_CONFIG_HOME' -name .window-state.json | grep -q ." \
  || failed "no window-state file after the window was shown"
state=$(find "$XDG_CONFIG_HOME" -name .window-state.json | head -n1)

xdotool windowsize "$win" 1000 700
xdotool windowmove "$win" 200 150
expect_geometry "200 150 1000 700" "moved and resized"
saved() { grep -q '"width": 1000' "$state" && grep -q '"x": 200' "$state"; }
wait_for saved || failed "the new geometry was not saved once it settled: $(cat "$state")"
echo "ok: saved after moves and resizes settle"
quit_from_tray
grep -q '"y": 150' "$state" && grep -q '"height": 700' "$state" && grep -q '"maximized": false' "$state" \
  || failed "the file after quitting: $(cat "$state")"
for key in visible decorations fullscreen; do
  grep -q "$key" "$state" && failed "the file stores $key: $(cat "$state")"
done
leftovers=$(find "$(dirname "$state")" -maxdepth 1 -name '.window-state.json?*' | wc -l)
((leftovers == 0)) || failed "temporary files left beside the state file"
echo "ok: quit from the tray keeps size, position and maximised state, nothing else"

start
expect_geometry "200 150 1000 700" "second start reopens where the window was"
quit_from_tray

# A position where a monitor used to be: the size is kept, the window is centred.
printf '{"main": {"width": 700, "height": 660, "x": 5000, "y": 5000, "maximized": false}}' >"$state"
start
expect_geometry "610 210 700 660" "an off-screen position is not restored"
quit_from_tray

# A corrupt file: ignored, the window opens as configured, and the file is replaced.
printf '{"main": {"width": 7' >"$state"
start
expect_geometry "320 140 1280 800" "a corrupt file is ignored"
replaced() { grep -q '"width": 1280' "$state"; }
wait_for replaced || failed "the corrupt file was not replaced: $(cat "$state")"
echo "ok: a corrupt file is replaced"
quit_from_tray
