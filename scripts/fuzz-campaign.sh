#!/usr/bin/env bash
# A longer fuzz campaign for one target, bounded in time; not part of the test command.
#   bash scripts/fuzz-campaign.sh TARGET [SECONDS=600] [JOBS=1]
# TARGET is a folder name under fuzz/ (zip, bridge_message, ...). It builds the clang fuzz build,
# then runs JOBS fuzzer processes (at most 2 on a shared machine) for SECONDS seconds on a
# working corpus in <build>/fuzz-campaign/TARGET/corpus, seeded from the committed inputs and
# kept between campaigns. Failing inputs land in <build>/fuzz-campaign/TARGET/artifacts/. At
# the end it prints the executions done and, with MINIMISE=1, merges the working corpus into
# <build>/fuzz-campaign/TARGET/minimised (a candidate for a smaller committed seed set).
# A failure found: minimise it (fuzzer -minimize_crash=1 -runs=100000 INPUT), commit it to
# fuzz/TARGET/corpus/ with the fix, so that the test command replays it from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz-campaign.sh TARGET [SECONDS] [JOBS]}
seconds=${2:-600}
jobs=${3:-1}
build=${KWENLO_BUILD_DIR:-$root/build}
if (( jobs > 2 )); then
  echo "at most 2 fuzzer processes on a shared machine" >&2
  exit 2
fi

cmake -DSOURCE_DIR="$root/cmake/fuzz_build" -DBUILD_DIR="$build/fuzz-clang" \
  -P "$root/cmake/fuzz_configure.cmake"
info="$build/fuzz-clang/targets/$target.env"
[[ -f $info ]] || { echo "no fuzz target $target (no fuzz/$target/CMakeLists.txt?)" >&2; exit 2; }
# FUZZER, CORPORA (;-separated), DICT, MAX_LEN
source "$info"

work="$build/fuzz-campaign/$target"
mkdir -p "$work/corpus" "$work/artifacts" "$work/logs"
dirs=()
IFS=';' read -ra corpora <<<"$CORPORA"
for dir in "${corpora[@]}"; do [[ -n $dir && -d $dir ]] && dirs+=("$dir"); done
flags=(-rss_limit_mb=2048 -timeout=30 -max_len="$MAX_LEN" -max_total_time="$seconds"
       -artifact_prefix="$work/artifacts/" -print_final_stats=1)
[[ -n $DICT ]] && flags+=(-dict="$DICT")

pids=()
for ((i = 0; i < jobs; i++)); do
  log="$work/logs/run-$(date +%Y%m%d-%H%M%S)-$i.log"
  "$FUZZER" "${flags[@]}" -seed=$((RANDOM * 32768 + RANDOM + i)) "$work/corpus" "${dirs[@]}" \
    >"$log" 2>&1 &
  pids+=("$!:$log")
done
status=0
total=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*}
  log=${entry#*:}
  if ! wait "$pid"; then
    status=1
    echo "FAILURE: see $log and $work/artifacts/" >&2
    grep -E "ERROR|SUMMARY|Test unit written" "$log" >&2 || true
  fi
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
  total=$((total + runs))
done
echo "$target: $total executions in ${seconds}s with $jobs process(es); corpus $(ls "$work/corpus" | wc -l) inputs"
echo "$(date -u +%FT%TZ) $target seconds=$seconds jobs=$jobs executions=$total status=$status" \
  >>"$work/campaigns.log"
if [[ ${MINIMISE:-0} == 1 ]]; then
  rm -rf "$work/minimised" && mkdir -p "$work/minimised"
  "$FUZZER" -merge=1 -rss_limit_mb=2048 -timeout=30 "$work/minimised" "$work/corpus" "${dirs[@]}" \
    >"$work/logs/merge.log" 2>&1
  echo "minimised corpus: $(ls "$work/minimised" | wc -l) inputs in $work/minimised"
fi
exit $status
