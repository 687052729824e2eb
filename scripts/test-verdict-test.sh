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

# tally <what> <wanted> <got> [text]: counts one check, which holds when got
# is wanted or, with a text, when got's first word is wanted and got holds
# the text.
tally() {
  local what=$1 want=$2 got=$3 text=${4-}
  if { [ $# -eq 3 ] && [ "$got" = "$want" ]; } ||
     { [ $# -eq 4 ] && [ "${got%% *}" = "$want" ] && [[ "$got" == *"$text"* ]]; }; then
    passed=$((passed + 1))
  else
    echo "FAILED: $what: wanted '$want'${text:+ with '$text'}, got '$got'"
    failed=$((failed + 1))
  fi
}

# check <log> <CTest's status> <fixture or ""> <expected decision> <text the verdict must hold>
check() {
  local log=$1 status=$2 fixture=$3 want=$4 text=$5
  tally "$(basename "$log") ($status${fixture:+, $fixture})" "$want" \
        "$(murk_verdict "$status" "$log" $fixture)" "$text"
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
script_count_then_more.log|Passed||fail|ran no case: no closing line counts its cases
passed.log|Exception: SIGKILL||fail|ended by a signal (SIGKILL) after: [  PASSED  ] 2 tests.
sample_log_then_exit.log|Passed||fail|the case CommandProbe.FailsWhenAsked began and never ended
summary_before_main.log|Passed||fail|ran no case: GoogleTest's header ("Running N tests") never came
cases_then_no_summary.log|Passed||fail|no closing summary came after its last case (Store.Closes)
summary_counts_differ.log|Passed||fail|its closing summary counts 3 tests, its header 3 and 2 began
skipped_with_no_skip_line.log|Passed||fail|ran no case: its header counts 2 tests and none began
output_before_the_close.log|Passed||pass|
EOF
  # CTest's word for each run, from its console; a signal is named.
  while IFS='|' read -r name word; do
    tally "CTest's word for $name" "$word" "$(murk_ctest_status "$logs/ctest_console.log" "$name")"
  done <<'EOF'
probe.killed|Exception: SIGKILL
probe.aborted|Exception: SIGABRT
probe.terminated|Exception: SIGTERM
probe.segv|Exception: SegFault
probe.interrupted|Exception: Interrupt
probe.passed|Passed
probe.failed|Failed
probe.timed_out|Timeout
probe.not_there|
EOF
  # The time scale's rule, on the values base/testing/time_scale_test.cpp
  # gives the programs' rule: "ok" for a scale taken.
  while IFS='|' read -r value want; do
    if got=$(murk_time_scale_check "$value"); then got=ok; fi
    tally "MURK_TEST_TIME_SCALE='$value'" \
          "${want:-"MURK_TEST_TIME_SCALE is '$value': it must be a positive number"}" "$got"
  done <<'EOF'
3|ok
1.5|ok
.5|ok
2.|ok
2e1|ok
1E+1|ok
0|
0.0|
-1|
-0|
abc|
3x|
 3|
3 |
+3|
0x10|
inf|
nan|
1e400|
1e|
.|
1,5|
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
