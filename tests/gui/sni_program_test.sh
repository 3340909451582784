#!/usr/bin/env bash
# The real program on a desktop with a StatusNotifierWatcher (a stand-in on a private session
# bus): it registers a StatusNotifierItem instead of the XEmbed icon, with its tooltip and the
# "Show"/"Quit" menu; the item's Activate (a left click) brings the hidden window back through
# the page, the menu's "Show" too, and "Quit" ends the program with status 0.
# Usage: sni_program_test.sh <kwenlo> <x_probe> <sni_probe>   (under with_xvfb.sh --bus)
set -uo pipefail
source "$(dirname "$0")/x_windows.sh"
exe=$1
x_probe=$2
probe=$3
"$probe" watch >"$HOME/watcher.log" 2>&1 &
watcher=$!
pid=
trap 'kill $watcher 2>/dev/null; [[ -n $pid ]] && kill $pid 2>/dev/null; wait 2>/dev/null' EXIT
failed() { echo "FAILED: $*"; cat "$HOME/kwenlo.log" "$HOME/watcher.log"; exit 1; }
watching() { grep -q '^watching' "$HOME/watcher.log"; }
wait_for watching || failed "the watcher did not start"

"$exe" >"$HOME/kwenlo.log" 2>&1 &
pid=$!
registered() { grep -q '^registered ' "$HOME/watcher.log"; }
wait_for registered || failed "no item registered with the watcher"
item=$(awk '/^registered /{print $2; exit}' "$HOME/watcher.log")
echo "ok: item $item registered"
win=$(find_window '^Kwenlo$') || failed "no window"
xdotool search --name '^dovrin-main-tray$' >/dev/null 2>&1 && failed "an XEmbed icon was made too"

[[ "$("$probe" property "$item" Id)" == "'dovrin-main-tray'" ]] || failed "item id"
[[ "$("$probe" tooltip "$item")" == "Dovrin" ]] || failed "tooltip: $("$probe" tooltip "$item")"
labels=$("$probe" menu "$item" | cut -f4 | paste -sd,)
[[ "$labels" == "Show,Quit" ]] || failed "menu: $labels"
echo "ok: id, tooltip and the default menu"

mapped() { xwininfo -id "$win" 2>/dev/null | grep -q IsViewable; }
not_mapped() { ! mapped; }
# The page subscribes to the tray's events once it has loaded.
sleep 3
"$x_probe" close "$win" || failed "close not sent"
wait_for not_mapped || failed "the window was not hidden"
shown=0
for _ in 1 2 3; do
  "$probe" activate "$item" || failed "Activate refused"
  if wait_for mapped; then shown=1; break; fi
done
((shown)) || failed "Activate did not bring the window back"
echo "ok: Activate shows the window"

"$x_probe" close "$win" || failed "close not sent"
wait_for not_mapped || failed "the window was not hidden again"
"$probe" click "$item" Show || failed "menu click refused"
wait_for mapped || failed "the menu's Show did not bring the window back"
echo "ok: the menu's Show shows the window"

"$probe" click "$item" Quit || failed "menu click refused"
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_for ended || failed "the quit item did not end the program"
wait "$pid"
status=$?
pid=
((status == 0)) || failed "the program ended with status $status"
echo "ok: the quit item ends the program with status 0"
