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
