#!/usr/bin/env bash
# Builds and starts the program. Without a display it starts a virtual one (Xvfb), saves a
# screenshot once the page has loaded, and keeps the program running until interrupted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${KWENLO_BUILD_DIR:-$root/build}
exe="$build/src/kwenlo"
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$exe"
fi
display=:$((90 + RANDOM % 100))
echo "No display: starting a virtual one (Xvfb $display)."
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
export DBUS_SESSION_BUS_ADDRESS=disabled:
# A tray host, so that the tray icon has a place to live.
trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 32 >/dev/null 2>&1 &
tray=$!
"$exe" &
app=$!
cleanup() { kill "$app" "$tray" "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT INT TERM
shot=${KWENLO_SCREENSHOT:-/tmp/kwenlo-screenshot.png}
# The window carries the product name as its title; the page has loaded once the window shows
# more than a blank surface.
win=""
for _ in $(seq 300); do
  win=$(xdotool search --onlyvisible --name '^Kwenlo$' 2>/dev/null | head -n1 || true)
  [[ -n "$win" ]] && break
  kill -0 "$app" 2>/dev/null || { wait "$app"; exit $?; }
  sleep 0.1
done
for _ in $(seq 100); do
  colours=$(import -window "${win:-root}" png:- 2>/dev/null | identify -format '%k' - 2>/dev/null || echo 0)
  ((colours > 16)) && break
  sleep 0.2
done
import -window root "$shot" && echo "Screenshot of the window: $shot"
echo "Kwenlo is running (pid $app). Press Ctrl+C to stop."
wait "$app"
