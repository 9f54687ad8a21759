#!/usr/bin/env bash
# The offline host measured as its commands run: the messages it delivered
# over the process's wall time, pinned to one core, and over the processor
# time it was given (user and system: what the wall time is on a core of its
# own, when the machine has more work than cores); and its peak resident
# memory.
#
#   bench/host_bench.sh BUILD_DIR [MESSAGES]
#
# BUILD_DIR holds host/ulvo-host, panel/libkavrin.so and tap/libulvo-tap.so
# (./run.sh bench host builds and passes build/bench). MESSAGES (default
# 1000000) sizes the runs: validate takes that many steps, each scenario is
# long enough to deliver about that many messages. Two sessions are run: a
# generated one, mostly revertives, and the operator's (the tour's steps
# repeated, with the page resets that keep it repeatable), which is also run
# through ulvo-tap and its recording replayed. ULVO_BENCH_CPU chooses the core
# (default: the last).
set -euo pipefail

build=${1:?usage: bench/host_bench.sh BUILD_DIR [MESSAGES]}
messages=${2:-1000000}
host="$build/host/ulvo-host"
library="$build/panel/libkavrin.so"
tap="$build/tap/libulvo-tap.so"
studio="$(cd "$(dirname "$0")/.." && pwd)/examples/studio"
for file in "$host" "$library" "$tap"; do
  [ -e "$file" ] || { echo "host_bench: no $file; build the bench preset first" >&2; exit 2; }
done
command -v /usr/bin/time >/dev/null || { echo "host_bench: needs /usr/bin/time (Debian package time)" >&2; exit 2; }

pin=()
if command -v taskset >/dev/null; then
  cpu=${ULVO_BENCH_CPU:-$(($(nproc) - 1))}
  pin=(taskset -c "$cpu")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One round of an operator's work on the video panel with the routers busy:
# a choice, a whole flash, another choice, Take and Undo, twenty routes made
# elsewhere, a name change, back to the home panel. 35 messages or so.
round() {
  cat <<'EOF'
press 50 Pnl_3
pick 3 DestBtn 5
pick 3 SourceBtn 7
advance 10s
pick 3 SourceBtn 9
press 3 Take
expect-route "CTA SDI Router" 5 9
press 3 Undo
expect-route "CTA SDI Router" 5 12
EOF
  for destination in $(seq 21 40); do echo "route \"CTA SDI Router\" $((destination % 40 + 1)) $destination"; done
  cat <<'EOF'
rename "CTA SDI Router" 0 12 "Camera 12"
press 50 Pnl_1
EOF
}
scenario="$work/long.scenario"
{
  echo "load"
  block=$(round)
  for _ in $(seq 1 $((messages / 35 + 1))); do echo "$block"; done
  echo "destroy"
} >"$scenario"

# The operator's round: the tour's steps between the load and the destroy,
# without its checks, pictures and comments, each grid turned back to its
# first page before its panel is left. 85 messages or so.
operator_round() {
  sed -n '/^press 50 Pnl_3/,/^destroy/p' "$studio/tour.scenario" | grep -v -E '^(#|expect|show|destroy|$)' |
    awk '/^press 50 Pnl_4/ { print "page 3 DestGrp 1"; print "page 3 SrcGrp 1" }
         /^parent _events/ { print "page 8 SrcGrp 1" } { print }'
}
operator="$work/operator.scenario"
{
  echo "load"
  block=$(operator_round)
  for _ in $(seq 1 $((messages / 85 + 1))); do echo "$block"; done
  echo "destroy"
} >"$operator"

# Runs a command pinned, its output to $1; prints "wall-seconds cpu-seconds kilobytes".
measure() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "${pin[@]}" "$@" >"$out" 2>&1 || {
    echo "host_bench: failed: $*" >&2
    tail -5 "$out" >&2
    exit 1
  }
  awk '{ print $1, $2 + $3, $4 }' "$work/time"
}

report() {  # name messages "wall-seconds cpu-seconds kilobytes"
  local name=$1 count=$2 wall cpu kilobytes
  read -r wall cpu kilobytes <<<"$3"
  awk -v n="$name" -v m="$count" -v w="$wall" -v c="$cpu" -v k="$kilobytes" 'BEGIN {
    printf "%-42s %9d messages  wall %6.2f s %6.0f k/s  cpu %6.2f s %6.0f k/s  %6.1f MiB peak\n",
      n, m, w, (w > 0 ? m / w / 1000 : 0), c, (c > 0 ? m / c / 1000 : 0), k / 1024 }'
}

echo "ulvo-host on $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg), pinned to ${pin[*]:-no core}"

timing=$(measure "$work/validate.out" "$host" validate "$library" --seed 1 --steps "$messages")
delivered=$(sed -n 's/.* steps, \([0-9]*\) messages,.*/\1/p' "$work/validate.out" | head -1)
report "validate --steps $messages" "$delivered" "$timing"
timing=$(measure "$work/validate.out" "$host" validate "$library" --seed 1 --steps "$messages" --studio "$studio")
delivered=$(sed -n 's/.* steps, \([0-9]*\) messages,.*/\1/p' "$work/validate.out" | head -1)
report "validate --steps $messages --studio examples/studio" "$delivered" "$timing"

# A scenario's messages, counted once from its JSON trace: every message
# event but the load and the destruction, which deliver nothing through callback.
messages_of() {
  "$host" run --library "$library" --studio "$studio" --json "$1" |
    grep '"event":"message"' | grep -vc '"text":"\(load \|destroy the script\)'
}
delivered=$(messages_of "$scenario")
timing=$(measure "$work/quiet.out" "$host" run --quiet --library "$library" --studio "$studio" "$scenario")
report "run --quiet (generated)" "$delivered" "$timing"
timing=$(measure "$work/trace.txt" "$host" run --library "$library" --studio "$studio" "$scenario")
report "run, full trace (generated, $(du -m "$work/trace.txt" | cut -f1) MiB)" "$delivered" "$timing"

delivered=$(messages_of "$operator")
timing=$(measure "$work/quiet.out" "$host" run --quiet --library "$library" --studio "$studio" "$operator")
report "run --quiet (operator's)" "$delivered" "$timing"
# The same session through ulvo-tap, recording: what the tap adds to a message.
timing=$(ULVO_TAP_SCRIPT="$library" ULVO_TAP_LOG="$work/recording.scenario" \
  measure "$work/tapped.out" "$host" run --quiet --library "$tap" --studio "$studio" "$operator")
report "run --quiet through ulvo-tap (operator's)" "$delivered" "$timing"
timing=$(measure "$work/trace.txt" "$host" run --library "$library" --studio "$studio" "$operator")
report "run, full trace (operator's, $(du -m "$work/trace.txt" | cut -f1) MiB)" "$delivered" "$timing"
timing=$(measure "$work/replay.out" "$host" replay --quiet "$work/recording.scenario" --library "$library")
report "replay of its recording ($(du -m "$work/recording.scenario" | cut -f1) MiB)" "$delivered" "$timing"

steps=$((messages * 10))
timing=$(measure "$work/validate10.out" "$host" validate "$library" --seed 1 --steps "$steps")
delivered=$(sed -n 's/.* steps, \([0-9]*\) messages,.*/\1/p' "$work/validate10.out" | head -1)
report "validate --steps $steps" "$delivered" "$timing"
