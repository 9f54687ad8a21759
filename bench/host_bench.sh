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
# through ulvo-tap and its recording replayed. The operator's session, its
# replay and validate are run again ten times as long, so that their peak
# memory can be seen to stay flat. Each rate the host is held to is printed
# with its goal, met or not on the processor time. ULVO_BENCH_CPU chooses the
# core (default: the last).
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
# A scenario of `rounds` rounds of the steps a function prints, between the load and the destroy.
scenario_of() {  # function rounds file
  local block
  block=$("$1")
  {
    echo "load"
    for _ in $(seq 1 "$2"); do echo "$block"; done
    echo "destroy"
  } >"$3"
}

# The messages a scenario delivers, counted once from its JSON trace: every
# message event but the load and the destruction, which deliver nothing
# through callback.
messages_of() {
  "$host" run --library "$library" --studio "$studio" --json "$1" |
    grep '"event":"message"' | grep -vc '"text":"\(load \|destroy the script\)'
}

# The messages of `rounds` rounds of a session whose rounds all deliver the
# same messages once the first is done (what makes it repeatable): counted
# on one, two and three rounds, and refused if the rounds differ.
messages_of_rounds() {  # function rounds
  local one two three count
  for count in 1 2 3; do scenario_of "$1" "$count" "$work/rounds$count.scenario"; done
  one=$(messages_of "$work/rounds1.scenario")
  two=$(messages_of "$work/rounds2.scenario")
  three=$(messages_of "$work/rounds3.scenario")
  if [ $((three - two)) -ne $((two - one)) ]; then
    echo "host_bench: the rounds of $1 do not deliver the same messages ($one, $two, $three)" >&2
    exit 1
  fi
  echo $((one + ($2 - 1) * (two - one)))
}

rounds=$((messages / 35 + 1))
scenario="$work/long.scenario"
scenario_of round "$rounds" "$scenario"
generated=$(messages_of_rounds round "$rounds")
# The operator's round: the tour's steps between the load and the destroy,
# without its checks, pictures and comments, each grid turned back to its
# first page before its panel is left. 85 messages or so.
operator_round() {
  sed -n '/^press 50 Pnl_3/,/^destroy/p' "$studio/tour.scenario" | grep -v -E '^(#|expect|show|destroy|$)' |
    awk '/^press 50 Pnl_4/ { print "page 3 DestGrp 1"; print "page 3 SrcGrp 1" }
         /^parent _events/ { print "page 8 SrcGrp 1" } { print }'
}
operator_rounds=$((messages / 85 + 1))
operator="$work/operator.scenario"
scenario_of operator_round "$operator_rounds" "$operator"
operated=$(messages_of_rounds operator_round "$operator_rounds")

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

report() {  # name messages "wall-seconds cpu-seconds kilobytes" [goal in k/s]
  local name=$1 count=$2 goal=${4:-0} wall cpu kilobytes
  read -r wall cpu kilobytes <<<"$3"
  awk -v n="$name" -v m="$count" -v w="$wall" -v c="$cpu" -v k="$kilobytes" -v g="$goal" 'BEGIN {
    rate = c > 0 ? m / c / 1000 : 0
    verdict = g > 0 ? sprintf("  goal %5.0f k/s: %s", g, rate >= g ? "met" : "not met") : ""
    printf "%-50s %9d messages  wall %6.2f s %6.0f k/s  cpu %6.2f s %6.0f k/s  %6.1f MiB peak%s\n",
      n, m, w, (w > 0 ? m / w / 1000 : 0), c, rate, k / 1024, verdict }'
}

echo "ulvo-host on $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg), pinned to ${pin[*]:-no core}"

validated() {  # the messages a validate report states
  sed -n 's/.* steps, \([0-9]*\) messages,.*/\1/p' "$1" | head -1
}

timing=$(measure "$work/validate.out" "$host" validate "$library" --seed 1 --steps "$messages")
report "validate --steps $messages" "$(validated "$work/validate.out")" "$timing"
timing=$(measure "$work/validate.out" "$host" validate "$library" --seed 1 --steps "$messages" --studio "$studio")
report "validate --steps $messages --studio examples/studio" "$(validated "$work/validate.out")" "$timing" 1500

timing=$(measure "$work/quiet.out" "$host" run --quiet --library "$library" --studio "$studio" "$scenario")
report "run --quiet (generated)" "$generated" "$timing"
timing=$(measure "$work/trace.txt" "$host" run --library "$library" --studio "$studio" "$scenario")
report "run, full trace (generated, $(du -m "$work/trace.txt" | cut -f1) MiB)" "$generated" "$timing"

# The operator's session: quiet, through ulvo-tap recording (what the tap
# adds to a message), with the full trace, and its recording replayed.
operator_runs() {  # scenario messages recording label
  local timing
  timing=$(measure "$work/quiet.out" "$host" run --quiet --library "$library" --studio "$studio" "$1")
  report "run --quiet (operator's$4)" "$2" "$timing" 1500
  timing=$(ULVO_TAP_SCRIPT="$library" ULVO_TAP_LOG="$3" \
    measure "$work/tapped.out" "$host" run --quiet --library "$tap" --studio "$studio" "$1")
  report "run --quiet through ulvo-tap (operator's$4)" "$2" "$timing"
  timing=$(measure "$work/trace.txt" "$host" run --library "$library" --studio "$studio" "$1")
  report "run, full trace (operator's$4, $(du -m "$work/trace.txt" | cut -f1) MiB)" "$2" "$timing" 1000
  rm -f "$work/trace.txt"
  timing=$(measure "$work/replay.out" "$host" replay --quiet "$3" --library "$library")
  report "replay of its recording ($(du -m "$3" | cut -f1) MiB$4)" "$2" "$timing" 1000
  rm -f "$3"
}
operator_runs "$operator" "$operated" "$work/recording.scenario" ""

# Ten times as long: the peak memory must not grow with the session.
long_rounds=$((operator_rounds * 10))
scenario_of operator_round "$long_rounds" "$work/operator10.scenario"
operator_runs "$work/operator10.scenario" "$(messages_of_rounds operator_round "$long_rounds")" \
  "$work/recording10.scenario" ", 10x"
steps=$((messages * 10))
timing=$(measure "$work/validate10.out" "$host" validate "$library" --seed 1 --steps "$steps" --studio "$studio")
report "validate --steps $steps --studio examples/studio" "$(validated "$work/validate10.out")" "$timing" 1500
