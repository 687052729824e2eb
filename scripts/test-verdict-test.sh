#!/usr/bin/env bash
# Checks what the test command makes of a program's runs (test-verdict.sh),
# on the logs in testdata/verdict/: every fault in any run fails, in either
# order; only the leak checker's own breakdown and a Mesa crash at exit, with
# every case passed, run again.
#   test-verdict-test.sh                 the logs alone
#   test-verdict-test.sh <leak probe>    also a real leak: the probe is a test
#                                        program that leaks on purpose; exits 77
#                                        (skipped) when the leak checker's scan
#                                        cannot run here
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=test-verdict.sh
source "$here/test-verdict.sh"
logs=$here/testdata/verdict
failures=0

# check <name> <expected decision> <text the verdict must hold, or ""> <outcome>...
check() {
  local name=$1 expected=$2 text=$3
  shift 3
  local got
  got=$(murk_verdict "$@")
  if [ "${got%% *}" != "$expected" ] || [[ "$got" != *"$text"* ]]; then
    echo "FAILED: $name: wanted '$expected' with '$text', got '$got'"
    failures=$((failures + 1))
  else
    echo "ok: $name: $got"
  fi
}

if [ $# -eq 0 ]; then
  # What one run ended with.
  while IFS='|' read -r log kind; do
    got=$(murk_run_kind "$logs/$log")
    if [ "$got" != "$kind" ]; then
      echo "FAILED: $log: wanted $kind, got $got"
      failures=$((failures + 1))
    fi
  done <<'EOF'
passed_then_scan_broke.log|scan
fuzz_scan_broke.log|scan
passed_then_leaked.log|leak
case_failed.log|fault
timed_out.log|fault
passed_then_ubsan.log|fault
passed_then_driver_crashed.log|driver
passed_then_own_crash.log|fault
driver_crashed_in_a_case.log|fault
EOF

  scan=$logs/passed_then_scan_broke.log
  leak=$logs/passed_then_leaked.log
  failed=$logs/case_failed.log
  driver=$logs/passed_then_driver_crashed.log
  check "passed" pass "" passed
  check "leak then breakdown" fail "a leak in run 1" "$leak" "$scan"
  check "breakdown then leak" fail "a leak in run 2" "$scan" "$leak"
  check "leak, breakdown, then a pass without the scan" fail "leak" "$leak" "$scan" passed-without-scan
  check "breakdown, leak, then a pass without the scan" fail "leak" "$scan" "$leak" passed-without-scan
  check "breakdown: again with the scan" rerun "exit scan in run 1" "$scan"
  check "breakdown alone" pass "passed in run 2" "$scan" passed
  check "breakdown twice: again without the scan" rerun-without-scan "runs 1 and 2" "$scan" "$scan"
  check "breakdown twice, then a pass without the scan" pass "without the leak checker's exit scan in run 3" \
        "$scan" "$scan" passed-without-scan
  check "a fuzz replay's breakdown" rerun "" "$logs/fuzz_scan_broke.log"
  check "a failed case" fail "SongPlayer.HandsOverSampleExactly" "$failed"
  check "a case failing one run in two" fail "run 1" "$failed" passed
  check "a case failing after a breakdown" fail "run 2" "$scan" "$failed"
  check "a time-out" fail "Timeout" "$logs/timed_out.log"
  check "a UBSan report beside a breakdown" fail "runtime error" "$logs/passed_then_ubsan.log"
  check "Mesa crashing at exit" rerun "Mesa's software driver crashed at exit in run 1" "$driver"
  check "Mesa crashing at exit, then a pass" pass "passed in run 2" "$driver" passed
  check "Mesa crashing at exit twice" fail "every run" "$driver" "$driver"
  check "Mesa crashing at exit, then a leak" fail "leak" "$driver" "$leak"
  check "our own crash at exit" fail "SEGV" "$logs/passed_then_own_crash.log"
  check "Mesa crashing in a case" fail "" "$logs/driver_crashed_in_a_case.log"
  check "three breakdowns of any kind" fail "every run it was given" "$driver" "$scan" "$scan"
else
  # A real leak, from a test program whose one case passes and leaks.
  probe=$1
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  { echo " 1/1 Test #1: probe.tests ..........***Failed    0.10 sec"
    ASAN_OPTIONS=detect_leaks=1 "$probe" 2>&1 || true
  } >"$work/leak.log"
  kind=$(murk_run_kind "$work/leak.log")
  if [ "$kind" = scan ]; then
    echo "The leak checker's exit scan cannot run here; skipped"
    exit 77
  fi
  if [ "$kind" != leak ]; then
    echo "FAILED: the leak probe's run was taken as '$kind':"
    cat "$work/leak.log"
    exit 1
  fi
  scan=$logs/passed_then_scan_broke.log
  check "a real leak then a breakdown" fail "a leak in run 1" "$work/leak.log" "$scan"
  check "a breakdown then a real leak" fail "a leak in run 2" "$scan" "$work/leak.log"
  check "a breakdown, a real leak, then a pass without the scan" fail "leak" \
        "$scan" "$work/leak.log" passed-without-scan
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures verdict checks failed"
  exit 1
fi
echo "every verdict check passed"
