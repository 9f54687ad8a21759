#!/usr/bin/env bash
# A long fuzz run of one or more targets to a number of executions, spread
# over parallel workers, each worker starting from the committed corpus and
# sharing what it finds in build/fuzz/fuzz/corpus/<name>/.
#
#   fuzz/campaign.sh EXECUTIONS WORKERS TARGET...
#   ./run.sh fuzz-campaign EXECUTIONS WORKERS TARGET...   (builds the fuzz preset first)
#
# For each target it prints one line: the executions done (as the workers'
# own final lines count them), the wall time, and the findings. The logs and
# any finding are kept in build/fuzz/campaign/<name>/. Exit status: 0 when
# every target ran its executions with no finding, 1 otherwise, 2 for a
# wrong command line.
set -euo pipefail

usage() {
  echo "usage: $0 EXECUTIONS WORKERS TARGET..." >&2
  exit 2
}
[ $# -ge 3 ] || usage
executions=$1 workers=$2
shift 2
[[ $executions =~ ^[1-9][0-9]*$ && $workers =~ ^[1-9][0-9]*$ ]] || usage

root=$(cd "$(dirname "$0")/.." && pwd)
# The built targets and where the campaigns keep their logs (another build's
# or a test's, when given).
bin=${ULVO_FUZZ_BIN:-$root/build/fuzz/fuzz}
campaigns=${ULVO_FUZZ_CAMPAIGNS:-$root/build/fuzz/campaign}
status=0
for name in "$@"; do
  [ -x "$bin/$name" ] || { echo "$name: not built ($bin/$name)" >&2; exit 2; }
  out=$campaigns/$name
  rm -rf "$out"
  mkdir -p "$out" "$bin/corpus/$name"
  options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/")
  [ -f "$root/fuzz/$name.dict" ] && options+=(-dict="$root/fuzz/$name.dict")
  runs=$(((executions + workers - 1) / workers))
  started=$(date +%s)
  # One job per worker; libFuzzer writes each job's log as fuzz-N.log in the
  # working folder.
  (cd "$out" && "$bin/$name" -jobs="$workers" -workers="$workers" -runs="$runs" "${options[@]}" \
    "$bin/corpus/$name" "$root/fuzz/corpus/$name" >campaign.log 2>&1) || true
  seconds=$(($(date +%s) - started))
  done_runs=0 finished=0
  for log in "$out"/fuzz-*.log; do
    [ -f "$log" ] || continue
    count=$(sed -n 's/^Done \([0-9]*\) runs in .*/\1/p' "$log" | tail -1)
    [ -n "$count" ] || continue
    done_runs=$((done_runs + count))
    finished=$((finished + 1))
  done
  findings=$(find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' -o -name 'slow-unit-*' \) -printf '%f ')
  findings=${findings% }
  printf '%s: %d executions in %d s on %d workers (%d of %d jobs finished); findings: %s\n' \
    "$name" "$done_runs" "$seconds" "$workers" "$finished" "$workers" "${findings:-none}"
  if [ -n "$findings" ] || [ "$finished" -ne "$workers" ] || [ "$done_runs" -lt "$executions" ]; then
    status=1
  fi
done
exit $status
