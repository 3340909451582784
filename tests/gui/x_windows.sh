# Sourced by the GUI test scripts. Finding a window by its name: xdotool's own --sync gives up
# with BadWindow when another window vanishes while it walks the tree (GTK makes and drops
# short-lived windows during start-up), so the search is simply repeated.
# find_window <name regex> [seconds]: prints the first visible match, fails after the time.
find_window() {
  local name=$1 tries=$((${2:-20} * 10)) found
  for _ in $(seq "$tries"); do
    found=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n1)
    [[ -n "$found" ]] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
