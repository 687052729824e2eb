#!/usr/bin/env bash
# Runs the real test command (scripts/test.sh) on a tree cut down to what it
# needs (the top CMake files, cmake/, base/, scripts/ and gpu/testing/), in
# which the one test is a probe program that commits one fault on request
# (scripts/testing/command_probe.cpp), and checks that every fault fails the
# command and that the probe without a fault passes it.
#   test-command-test.sh <work dir>
# The cut tree and its build stay in <work dir>: a second run builds only
# what changed. Each case's whole output is kept in <work dir>/<case>.log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mkdir -p "$1" && cd "$1" && pwd)
tree=$work/tree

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

passed=0
failed=0
# check <case> <pass|fail> <text its output must hold> [VARIABLE=value]...:
# runs the test command on the probe alone, in a clean sanitizer
# environment plus the given variables.
check() {
  local name=$1 want=$2 text=$3
  shift 3
  local log=$work/${name// /-}.log state got=pass
  state=$(mktemp -d)
  env -u ASAN_OPTIONS -u UBSAN_OPTIONS -u LSAN_OPTIONS MURK_PROBE_STATE="$state" "$@" \
    "$tree/scripts/test.sh" -R '^probe\.' </dev/null >"$log" 2>&1 || got=fail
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
check "a failed case" fail "CommandProbe.FailsWhenAsked" MURK_PROBE_FAULT=failed-case
check "a stray GTEST_FILTER" fail "CommandProbe.FailsWhenAsked" \
      MURK_PROBE_FAULT=failed-case "GTEST_FILTER=NoSuchCase.*"
check "an exit before the cases" fail "probe.tests: ran no case" MURK_PROBE_FAULT=exit-before-cases
check "every case skipped" pass "Skipped: probe.tests: every case was skipped" \
      MURK_PROBE_FAULT=all-skipped
check "a leak with detect_leaks=false" fail "detected memory leaks" \
      MURK_PROBE_FAULT=leak ASAN_OPTIONS=detect_leaks=false
check "CTest's lines in the output, then a leak" fail "detected memory leaks" \
      MURK_PROBE_FAULT=ctest-lines-then-leak
check "our own scan breakdown, with a leak" fail "LeakSanitizer has encountered a fatal error" \
      MURK_PROBE_FAULT=scan-breakdown-then-leak
check "our crash at exit inside the driver, on odd runs" fail "SEGV" \
      MURK_PROBE_FAULT=driver-crash-at-exit
check "our callback's leak for the driver" fail "detected memory leaks" \
      MURK_PROBE_FAULT=driver-callback-leak

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
