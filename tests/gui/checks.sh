# Sourced by the test scripts that check several things and report each: `check <what> <command…>`
# prints "ok: <what>" or "FAILED: <what>" and counts the failures in $failures, so that one run
# shows every fault at once.
failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# The findings of a test page, one "name=value" a line, in the file named by $results:
# `result <name>` prints a value, `expect <name> <value>` checks it.
result() { grep -m1 "^$1=" "$results" | cut -d= -f2-; }
expect() { check "$1 answers $2" test "$(result "$1")" = "$2"; }

# The port that a test server prints on the first line of file $1, once it has; with none, the
# test fails showing the server's log $2.
server_port() {
  for _ in $(seq 100); do [[ -s "$1" ]] && break; sleep 0.1; done
  local port
  port=$(head -n1 "$1" 2>/dev/null)
  [[ -n "$port" ]] || { echo "FAILED: the test server did not start"; cat "$2"; return 1; }
  echo "$port"
}
