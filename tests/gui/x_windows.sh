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
