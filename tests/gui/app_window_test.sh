#!/usr/bin/env bash
# The real program under Xvfb, checked from outside: the window's title, size, centring and
# minimum size, the page process and a rendered page, and that the program keeps running.
# Usage: app_window_test.sh <kwenlo> <x_probe> <source dir>
set -uo pipefail
source "$(dirname "$0")/x_windows.sh"
exe=$1
x_probe=$2
src=$3
source "$(dirname "$0")/checks.sh"
started=$(date +%s%N)
"$exe" >"$HOME/kwenlo.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT

win=$(find_window '^Kwenlo$')
[[ -n "$win" ]] || { echo "FAILED: no window titled Kwenlo"; cat "$HOME/kwenlo.log"; exit 1; }
shown=$(date +%s%N)
echo "exec to window shown: $(((shown - started) / 1000000)) ms"

info=$(xwininfo -id "$win")
field() { awk -F: -v k="$1" '$1 ~ k {gsub(/ /, "", $2); print $2}' <<<"$info"; }
read -r screen_w screen_h < <(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
check "title is Kwenlo" test "$(xdotool getwindowname "$win")" = "Kwenlo"
check "width 1280" test "$(field Width)" = 1280
check "height 800" test "$(field Height)" = 800
check "centred horizontally" test "$(field 'Absolute upper-left X')" = $(((screen_w - 1280) / 2))
check "centred vertically" test "$(field 'Absolute upper-left Y')" = $(((screen_h - 800) / 2))
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
check "minimum size 360 by 640" grep -q "minimum size: 360 by 640" <<<"$hints"
check "no maximum size" bash -c '! grep -q "maximum size" <<<"$1"' _ "$hints"
check "window icon 256 by 256" test "$("$x_probe" icon-size "$win")" = "256 256"
check "light theme (no dark variant)" bash -c '! xprop -id "$1" _GTK_THEME_VARIANT | grep -q dark' _ "$win"

# The page runs in its own process, a child of the program.
web=""
for _ in $(seq 100); do
  web=$(pgrep -P "$pid" -f WebKitWebProcess) && break
  sleep 0.1
done
check "web process started" test -n "$web"

# A rendered page is not one flat colour. The built-in page is checked only once it exists.
if [[ -f "$src/dist/index.html" ]]; then
  colours=1
  for _ in $(seq 20); do
    import -window "$win" "$HOME/shot.png" 2>/dev/null
    colours=$(convert "$HOME/shot.png" -format %k info: 2>/dev/null || echo 1)
    ((colours > 1)) && break
    sleep 0.5
  done
  check "page rendered (screenshot has $colours colours)" test "$colours" -gt 1
else
  echo "note: dist/index.html is not in the tree yet; the rendering check is skipped"
fi

sleep 2
check "program keeps running" kill -0 "$pid"
check "window still shown" bash -c 'xwininfo -id "$1" | grep -q IsViewable' _ "$win"
((failures == 0)) || { cat "$HOME/kwenlo.log"; exit 1; }
