#!/usr/bin/env bash
# Runs one GUI test under its own virtual display, with temporary HOME and XDG folders and no
# D-Bus session, and cleans up after it. With --tray a tray host (trayer) runs first; with --bus
# the test gets a private session bus of its own instead of none.
# Usage: with_xvfb.sh [--tray] [--bus] command [args...]
set -uo pipefail
tray=0
bus=0
while [[ "${1:-}" == --* ]]; do
  case $1 in
    --tray) tray=1 ;;
    --bus) bus=1 ;;
    *) echo "unknown option $1"; exit 2 ;;
  esac
  shift
done
work=$(mktemp -d /tmp/kwenlo-gui.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts clients.
exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec {displayfd}>&-
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
if ((bus)); then
  # The bus prints its address once it accepts connections.
  dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus" 2>"$work/bus.log" &
  pids+=($!)
  for _ in $(seq 100); do [[ -s "$work/bus" ]] && break; sleep 0.1; done
  [[ -s "$work/bus" ]] || { echo "the session bus did not start"; cat "$work/bus.log"; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
fi

if ((tray)); then
  trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
    >"$work/trayer.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xdotool search --classname trayer >/dev/null 2>&1 && break; sleep 0.1; done
fi

"$@"
