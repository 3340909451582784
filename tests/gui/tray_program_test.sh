#!/usr/bin/env bash
# The real program as a tray application, under a real tray host: a close hides the window, a
# left click on the tray icon brings it back (through the page's answer to "show"), a right
# click opens the menu and sends nothing, and the quit item ends the process with status 0.
# All of it leaves standard error empty: no GTK warning on a start, in the tray, or at the end.
# Usage: tray_program_test.sh <kwenlo> <x_probe>   (run under with_xvfb.sh --tray)
set -uo pipefail
source "$(dirname "$0")/x_windows.sh"
exe=$1
x_probe=$2
"$exe" >"$HOME/kwenlo.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
failed() { echo "FAILED: $*"; cat "$HOME/kwenlo.log"; exit 1; }
mapped() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
not_mapped() { ! mapped "$1"; }

win=$(find_window '^Kwenlo$')
[[ -n "$win" ]] || failed "no window"
# The tray host may take a while to embed the icon on a busy machine.
icon=$(find_window '^dovrin-main-tray$' 40)
[[ -n "$icon" ]] || failed "no tray icon in the tray host"
# The page subscribes to the tray's events once it has loaded.
sleep 3

"$x_probe" close "$win" || failed "close not sent"
wait_for not_mapped "$win" || failed "the window was not hidden"
echo "ok: close hides the window"

# The page may still be subscribing on a slow machine: a click it missed is simply lost, so
# try a few times before calling it a failure.
shown=0
for _ in 1 2 3; do
  xdotool mousemove --window "$icon" 8 8 click 1
  if wait_for mapped "$win"; then shown=1; break; fi
done
((shown)) || failed "a left click on the tray icon did not bring the window back"
echo "ok: left click shows the window"

"$x_probe" close "$win" || failed "close not sent"
wait_for not_mapped "$win" || failed "the window was not hidden again"
menus_before=$(xdotool search --onlyvisible --class kwenlo 2>/dev/null | wc -l)
xdotool mousemove --window "$icon" 8 8 click 3
menu_open() { (($(xdotool search --onlyvisible --class kwenlo 2>/dev/null | wc -l) > menus_before)); }
wait_for menu_open || failed "a right click opened no menu"
sleep 1
mapped "$win" && failed "a right click sent something: the window came back"
echo "ok: right click opens the menu and sends nothing"

# The default menu is "Show", "Quit": the second item ends the program.
xdotool key Down Down Return
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && failed "the quit item did not end the program"
wait "$pid"
status=$?
trap - EXIT
((status == 0)) || failed "the program ended with status $status"
echo "ok: the quit item ends the program with status 0"
[[ -s "$HOME/kwenlo.log" ]] && failed "the program wrote to standard error or output"
echo "ok: nothing written to standard error"
