#!/usr/bin/env bash
# Checks what the test command makes of a test's run (test-verdict.sh), on
# the logs in testdata/verdict/: a run passes only when CTest passed it, it
# reports no fault and a case ran.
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
passed=0
failed=0

# check <log> <CTest's status> <fixture or ""> <expected decision> <text the verdict must hold>
check() {
  local log=$1 status=$2 fixture=$3 want=$4 text=$5 got
  got=$(murk_verdict "$status" "$log" $fixture)
  if [ "${got%% *}" = "$want" ] && [[ "$got" == *"$text"* ]]; then
    passed=$((passed + 1))
  else
    echo "FAILED: $(basename "$log") ($status${fixture:+, $fixture}): wanted '$want' with '$text', got '$got'"
    failed=$((failed + 1))
  fi
}

if [ $# -eq 0 ]; then
  while IFS='|' read -r log status fixture want text; do
    check "$logs/$log" "$status" "$fixture" "$want" "$text"
  done <<'EOF'
passed.log|Passed||pass|
passed.log|Failed||fail|exited with a failure status
passed.log|Timeout||fail|timed out
passed.log|Exception: SegFault||fail|ended by a signal (SegFault)
passed.log|Not Run||fail|CTest did not run it
skipped_by_ctest.log|Skipped||skipped|CTest skipped it
case_failed.log|Failed||fail|[ FAILED ] SongPlayer.HandsOverSampleExactly
case_failed.log|Passed||fail|passed by its exit status, but reported: [ FAILED ]
timed_out.log|Timeout||fail|timed out
passed_then_leaked.log|Failed||fail|ERROR: LeakSanitizer: detected memory leaks
passed_then_leaked.log|Passed||fail|passed by its exit status, but reported: ERROR: LeakSanitizer
passed_then_ubsan.log|Failed||fail|runtime error: signed integer overflow
passed_then_scan_broke.log|Failed||fail|LeakSanitizer has encountered a fatal error
fuzz_scan_broke.log|Failed||fail|LeakSanitizer has encountered a fatal error
own_scan_breakdown.log|Failed||fail|LeakSanitizer has encountered a fatal error
driver_crashed_in_a_case.log|Failed||fail|ERROR: AddressSanitizer: SEGV
passed_then_driver_crashed.log|Failed||fail|ERROR: AddressSanitizer: SEGV
passed_then_own_crash.log|Failed||fail|ERROR: AddressSanitizer: SEGV
own_crash_at_exit_in_the_driver.log|Failed||fail|ERROR: AddressSanitizer: SEGV
callback_leak_for_the_driver.log|Failed||fail|ERROR: LeakSanitizer: detected memory leaks
no_case.log|Passed||fail|ran no case
nothing_printed.log|Passed||fail|ran no case: no closing line
nothing_printed.log|Passed|fixture|pass|
all_skipped.log|Passed||skipped|every case was skipped (2)
some_skipped.log|Passed||pass|
fuzz_replayed.log|Passed||pass|
fuzz_replayed_nothing.log|Passed||fail|ran no case
script_passed.log|Passed||pass|
script_failed.log|Passed||fail|but reported: 2 passed, 1 failed
EOF
else
  # A real leak, from a test program whose one case passes and leaks.
  probe=$1
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  ASAN_OPTIONS=detect_leaks=1 "$probe" >"$work/leak.log" 2>&1 || true
  if ! grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$work/leak.log"; then
    if grep -q 'LeakSanitizer has encountered a fatal error' "$work/leak.log"; then
      echo "The leak checker's exit scan cannot run here; skipped"
      exit 77
    fi
    echo "FAILED: the leak probe reported no leak:"
    cat "$work/leak.log"
    exit 1
  fi
  murk_cases_ran "$work/leak.log" || { echo "FAILED: the leak probe's case did not show"; failed=$((failed + 1)); }
  check "$work/leak.log" Failed "" fail "ERROR: LeakSanitizer: detected memory leaks"
  check "$work/leak.log" Passed "" fail "passed by its exit status, but reported"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
