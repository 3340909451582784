# Sourced by the GUI test scripts. Finding a window by its name: xdotool's own --sync gives up
# with BadWindow when another window vanishes while it walks the tree (GTK makes and drops
# short-lived windows during start-up), so the search is simply repeated.
# find_window <name regex> [seconds]: prints the first visible match, fails after the time.
# The time is the clock's, not a count of tries: on a loaded machine each search itself takes a
# while, and a count would stretch far beyond the test's own time limit.
find_window() {
  local name=$1 deadline=$((SECONDS + ${2:-30})) found
  while :; do
    found=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n1)
    [[ -n "$found" ]] && { echo "$found"; return 0; }
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
# geometry <window>: "x y width height" of a window's client area as the X server has it.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
                           /^ *Width/{w=$NF} /^ *Height/{h=$NF} END{print x, y, w, h}'
}
# wait_for <condition…>: runs the condition every 0.1 s until it holds, for up to 10 s.
wait_for() {
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  return 1
}
