#!/usr/bin/env bash
# fuzz/campaign.sh counts what its workers did and fails a campaign that fell
# short: a stand-in target writes the final lines and findings libFuzzer
# would, and each near miss of a clean campaign must give status 1.
#   tests/fuzz/campaign_test.sh <fuzz/campaign.sh>
set -uo pipefail
campaign=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ULVO_FUZZ_BIN=$scratch/bin ULVO_FUZZ_CAMPAIGNS=$scratch/campaigns
mkdir -p "$ULVO_FUZZ_BIN"
failures=0
fail() {
  echo "FAIL - $1" >&2
  failures=$((failures + 1))
}

# The stand-in: -jobs=N jobs of -runs=R each, one log a job, as libFuzzer
# writes them; FAKE_FINISHED jobs end with their "Done" line, each counting
# FAKE_RUNS runs (-runs when not given); FAKE_FINDING names a finding it leaves.
cat >"$ULVO_FUZZ_BIN/stand_in_fuzz" <<'TARGET'
#!/usr/bin/env bash
for a in "$@"; do
  case $a in
    -jobs=*) jobs=${a#-jobs=} ;;
    -runs=*) runs=${a#-runs=} ;;
    -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;;
  esac
done
for ((job = 0; job < ${FAKE_FINISHED:-$jobs}; job++)); do
  done_runs=${FAKE_RUNS:-$runs}
  printf '#%d\tDONE\nDone %d runs in 1 second(s)\n' "$done_runs" "$done_runs" >"fuzz-$job.log"
done
[ -n "${FAKE_FINDING:-}" ] && touch "$prefix$FAKE_FINDING"
exit 0
TARGET
chmod +x "$ULVO_FUZZ_BIN/stand_in_fuzz"

# gives STATUS LINE [VARIABLE=VALUE...] -- ARGUMENT...: LINE with the wall time as T.
gives() {
  local status=$1 line=$2 out got
  shift 2
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  out=$(env "${settings[@]}" bash "$campaign" "$@" 2>&1)
  got=$?
  out=$(sed 's/ executions in [0-9]* s / executions in T s /' <<<"$out")
  [ "$got" -eq "$status" ] || fail "[$*] ${settings[*]} gave status $got, not $status: $out"
  grep -qxF -- "$line" <<<"$out" || fail "[$*] ${settings[*]} did not print: $line (printed: $out)"
}

gives 0 "stand_in_fuzz: 10 executions in T s on 2 workers (2 of 2 jobs finished); findings: none" -- 10 2 stand_in_fuzz
# Rounded up to whole jobs: three workers of 4 do 12.
gives 0 "stand_in_fuzz: 12 executions in T s on 3 workers (3 of 3 jobs finished); findings: none" -- 10 3 stand_in_fuzz
gives 1 "stand_in_fuzz: 5 executions in T s on 2 workers (1 of 2 jobs finished); findings: none" FAKE_FINISHED=1 -- 10 2 stand_in_fuzz
# A job that did not finish fails the campaign even when the others' runs,
# rounded up, reach the executions asked for.
gives 1 "stand_in_fuzz: 4 executions in T s on 3 workers (2 of 3 jobs finished); findings: none" FAKE_FINISHED=2 -- 4 3 stand_in_fuzz
# Jobs that all finished but ran fewer than they were given.
gives 1 "stand_in_fuzz: 6 executions in T s on 2 workers (2 of 2 jobs finished); findings: none" FAKE_RUNS=3 -- 10 2 stand_in_fuzz
gives 1 "stand_in_fuzz: 10 executions in T s on 2 workers (2 of 2 jobs finished); findings: crash-1a2b" FAKE_FINDING=crash-1a2b -- 10 2 stand_in_fuzz
gives 1 "stand_in_fuzz: 10 executions in T s on 2 workers (2 of 2 jobs finished); findings: leak-9" FAKE_FINDING=leak-9 -- 10 2 stand_in_fuzz
gives 2 "usage: $campaign EXECUTIONS WORKERS TARGET..." -- 10 2
gives 2 "usage: $campaign EXECUTIONS WORKERS TARGET..." -- 0 2 stand_in_fuzz
gives 2 "usage: $campaign EXECUTIONS WORKERS TARGET..." -- 10 two stand_in_fuzz
gives 2 "no_such_fuzz: not built ($ULVO_FUZZ_BIN/no_such_fuzz)" -- 10 2 no_such_fuzz

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "ok - the campaign counts its workers' executions and fails one that fell short"
