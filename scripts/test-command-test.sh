#!/usr/bin/env bash
# Runs the real test command (scripts/test.sh) on a tree cut down to what it
# needs (the top CMake files, cmake/, base/, scripts/ and gpu/testing/), in
# which the one test is a probe program that commits one fault on request
# (scripts/testing/command_probe.cpp), and checks that every fault fails the
# command and that the probe without a fault passes it. The cut tree's path
# holds a space, as a checkout's may.
#   test-command-test.sh <work dir>
# The cut tree and its build stay in <work dir>: a second run builds only
# what changed. Each case's whole output is kept in <work dir>/<case>.log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mkdir -p "$1" && cd "$1" && pwd)
tree="$work/cut tree"

# Fresh sources each time, with their times kept, beside the kept build.
mkdir -p "$tree"
find "$tree" -mindepth 1 -maxdepth 1 ! -name build-test -exec rm -rf {} +
for part in CMakeLists.txt CMakePresets.json cmake base scripts gpu/testing; do
  mkdir -p "$tree/$(dirname "$part")"
  cp -pR "$root/$part" "$tree/$part"
done
# The probe's test, and no benchmarks; test.sh's own configure keeps both.
cmake -S "$tree" -B "$tree/build-test" -G Ninja -DMURK_COMMAND_PROBE=ON \
      -DMURK_BENCHMARKS=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
# A ctest that cannot start: its interpreter is missing.
mkdir -p "$work/broken-ctest"
printf '#!/nonexistent/interpreter\n' >"$work/broken-ctest/ctest"
chmod +x "$work/broken-ctest/ctest"

passed=0
failed=0
# check <case> <pass|fail> <text its output must hold> [VARIABLE=value]...
#       [-- <ctest arguments>...]: runs the test command on the probe alone,
# in a clean sanitizer environment plus the given variables.
check() {
  local name=$1 want=$2 text=$3
  shift 3
  local -a variables=() arguments=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do variables+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; arguments=("$@"); }
  local log state got=pass
  log=$work/$(tr ' /' '--' <<<"$name").log
  state=$(mktemp -d)
  env -u ASAN_OPTIONS -u UBSAN_OPTIONS -u LSAN_OPTIONS MURK_PROBE_STATE="$state" "${variables[@]}" \
    "$tree/scripts/test.sh" -R '^probe\.' "${arguments[@]}" </dev/null >"$log" 2>&1 || got=fail
  rm -rf "$state"
  if [ "$got" = "$want" ] && grep -q -F -- "$text" "$log"; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name: wanted the test command to $want with '$text' in its output, and it did $got. Its last lines:"
    tail -n 30 "$log" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
}

check "no fault" pass "100% tests passed"
check "a time scale below 1" pass "200 s per program at most" MURK_TEST_TIME_SCALE=0.5
check "a failed case" fail "CommandProbe.FailsWhenAsked" MURK_PROBE_FAULT=failed-case
check "a stray GTEST_FILTER" fail "CommandProbe.FailsWhenAsked" \
      MURK_PROBE_FAULT=failed-case "GTEST_FILTER=NoSuchCase.*"
check "a stray TESTBRIDGE_TEST_ONLY" fail "CommandProbe.FailsWhenAsked" \
      MURK_PROBE_FAULT=failed-case "TESTBRIDGE_TEST_ONLY=-CommandProbe.FailsWhenAsked"
check "an exit before the cases" fail "probe.tests: ran no case" MURK_PROBE_FAULT=exit-before-cases
check "every case skipped" pass "Skipped: probe.tests: every case was skipped" \
      MURK_PROBE_FAULT=all-skipped
check "a leak with detect_leaks=false" fail "detected memory leaks" \
      MURK_PROBE_FAULT=leak ASAN_OPTIONS=detect_leaks=false
check "a leak with leak_check_at_exit=0" fail "detected memory leaks" \
      MURK_PROBE_FAULT=leak ASAN_OPTIONS=leak_check_at_exit=0
check "a leak reported to a file, with exit status 0" fail "detected memory leaks" \
      MURK_PROBE_FAULT=leak "ASAN_OPTIONS=log_path=$work/asan-report:exitcode=0"
check "sanitizer options that no leak check survives" fail "no leak could be checked under those" \
      'ASAN_OPTIONS=log_path="unterminated'
check "an ASan report behind an expected exit status 1" fail "CommandProbe.CommitsTheFaultAskedFor" \
      MURK_PROBE_FAULT=asan-report-behind-exit-1
check "a UBSan report behind an expected exit status 1" fail "CommandProbe.CommitsTheFaultAskedFor" \
      MURK_PROBE_FAULT=ubsan-report-behind-exit-1 UBSAN_OPTIONS=exitcode=1
check "CTest's lines in the output, then a leak" fail "detected memory leaks" \
      MURK_PROBE_FAULT=ctest-lines-then-leak
check "our own scan breakdown, with a leak" fail "LeakSanitizer has encountered a fatal error" \
      MURK_PROBE_FAULT=scan-breakdown-then-leak
check "our crash at exit inside the driver, on odd runs" fail "SEGV" \
      MURK_PROBE_FAULT=driver-crash-at-exit
check "our callback's leak for the driver" fail "detected memory leaks" \
      MURK_PROBE_FAULT=driver-callback-leak
check "a sample of GoogleTest's lines, then an exit with 0" fail \
      "probe.tests: the case CommandProbe.FailsWhenAsked began and never ended" \
      MURK_PROBE_FAULT=sample-log-then-exit
check "a summary printed before main" fail "probe.tests: ran no case" \
      MURK_PROBE_FAULT=summary-before-main
for value in 0 -1 abc; do
  check "MURK_TEST_TIME_SCALE=$value" fail "MURK_TEST_TIME_SCALE is '$value': it must be a positive number" \
        "MURK_TEST_TIME_SCALE=$value"
done
check "200 failed checks" fail "The last lines probe.tests printed:" MURK_PROBE_FAULT=many-failures
for signal in KILL ABRT TERM; do
  check "a program killed by SIG$signal" fail "probe.tests: ended by a signal (SIG$signal)" \
        MURK_PROBE_FAULT=killed-by-$signal
done
check "a ctest that cannot start" fail "The test command cannot start ctest" \
      "PATH=$work/broken-ctest:$PATH"
check "a hang, with the caller's --timeout 0" fail "probe.tests: timed out" \
      MURK_PROBE_FAULT=hang MURK_TEST_TIME_SCALE=0.005 -- --timeout 0
check "a fault on odd runs, repeated until it passes" fail "runs every test once" \
      MURK_PROBE_FAULT=driver-crash-at-exit -- --repeat until-pass:2
check "a report written elsewhere" fail "Tests CTest ran: 1; in its report" \
      -- --output-junit "$work/elsewhere.xml"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
