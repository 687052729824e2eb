#!/usr/bin/env bash
# Installs what Murkmere and its tests need, builds the test configuration
# (AddressSanitizer and UBSan, every finding fatal) into build-test/ and runs
# every test once, then lists how long each program took. A fault in any
# run fails; a program runs again only after a fault outside the project's
# code that the closing summary names (scripts/test-verdict.sh).
# Extra arguments go to ctest, e.g.  scripts/test.sh -L folio
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=test-verdict.sh
source "$root/scripts/test-verdict.sh"
jobs=$(nproc)
# Every bound a test waits with, and every deadline it gives the code under
# test, is multiplied by MURK_TEST_TIME_SCALE (base/testing/time_scale.hpp):
# 3 under the sanitizers, twice that on fewer than 4 cores, and twice again
# when the machine is already busier than its cores before the build. Each
# program's CTest time-out grows with it.
if [ -z "${MURK_TEST_TIME_SCALE:-}" ]; then
  scale=3
  if [ "$jobs" -lt 4 ]; then scale=$((scale * 2)); fi
  load=$(cut -d' ' -f1 /proc/loadavg)
  if awk -v load="$load" -v cores="$jobs" 'BEGIN { exit !(load >= cores) }'; then
    scale=$((scale * 2))
  fi
  export MURK_TEST_TIME_SCALE=$scale
fi
timeout=$(awk -v scale="$MURK_TEST_TIME_SCALE" 'BEGIN { printf "%d", 400 * scale }')

"$root/scripts/setup.sh" --tests
# setup.sh fetched the fonts into MURK_FONT_DIR when it is set: the build reads them there.
font_dir=()
if [ -n "${MURK_FONT_DIR:-}" ]; then font_dir=("-DMURK_FONT_DIR=$MURK_FONT_DIR"); fi
cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DMURK_SANITIZE=ON "${font_dir[@]}" >/dev/null
cmake --build "$root/build-test" -j "$jobs"
cd "$root/build-test"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
machine="$(nproc) cores as $(id -un) (uid $(id -u)), $(uname -sr), capabilities $(awk '/^CapEff/ { print $2 }' /proc/self/status), ptrace scope $(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo none), scale $MURK_TEST_TIME_SCALE"

# Whether the leak checker's exit scan can run here at all: the probe is a
# test program that leaks on purpose, and the scan must report it in one of
# three tries. Where it cannot (its tracer may not stop the threads, as in a
# container without ptrace), every program runs without it, and the closing
# summary says so first.
scan_note=""
if [[ ",${ASAN_OPTIONS//:/,}," == *,detect_leaks=0,* ]]; then
  scan_note="The leak checker's exit scan is off (ASAN_OPTIONS=$ASAN_OPTIONS): no leak was checked."
else
  probe_out=""
  for _ in 1 2 3; do
    probe_out=$(ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=1" \
                LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" tests/murk_leak_probe 2>&1 || true)
    if grep -q 'ERROR: LeakSanitizer: detected memory leaks' <<<"$probe_out"; then
      probe_out=""
      break
    fi
  done
  if [ -n "$probe_out" ]; then
    why=$(grep -m 1 -o 'LeakSanitizer has encountered a fatal error' <<<"$probe_out" ||
          echo "no leak reported")
    scan_note="The leak checker's exit scan cannot run on this machine: a program that leaks on purpose gave \"$why\" in three tries ($machine). Every program ran without the scan, and no leak was checked."
    export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
  fi
fi
echo "Test time scale ${MURK_TEST_TIME_SCALE}, ${timeout} s per program at most, ${jobs} at once"
[ -z "$scan_note" ] || echo "$scan_note"

# run_ctest <run> <log name> <ctest arguments>...: one run of ctest, its output
# in Testing/runs/<run>/<log name> and each failed program's part of it,
# whole (CTest's line for it, then all it printed), in
# Testing/runs/<run>/<test>.log. Returns ctest's status.
run_ctest() {
  local dir=Testing/runs/$1 log=Testing/runs/$1/$2
  shift 2
  mkdir -p "$dir"
  local result=0
  ctest --output-on-failure --timeout "$timeout" "$@" 2>&1 | tee "$log" || result=$?
  awk -v dir="$dir" '
       /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / {
         name = ""
         if ($0 ~ /\*\*\*(Failed|Timeout|Exception)/) {
           name = $0
           sub(/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: /, "", name)
           sub(/ .*/, "", name)
           file = dir "/" name ".log"
           close(file)
           print > file
         }
         next
       }
       /^ +Start +[0-9]+: |^[0-9]+% tests passed|^The following tests/ { name = ""; next }
       name != "" { print > file }' "$log"
  return "$result"
}

# ctest_pattern <test>...: a -R pattern matching exactly these tests.
ctest_pattern() {
  echo "^($(IFS='|'; echo "$*" | sed 's/\./\\./g'))\$"
}

rm -rf Testing/runs Testing/failed
start=$SECONDS
status=0
run_ctest 1 ctest.log -j "$jobs" "$@" || status=$?

# Each failed program's runs (logs of failed runs, "passed",
# "passed-without-scan"), and what they come to.
declare -A runs=() verdicts=()
for report in Testing/runs/1/*.log; do
  if [ "$report" = Testing/runs/1/ctest.log ] || [ ! -e "$report" ]; then continue; fi
  runs[$(basename "$report" .log)]=$report
done
# add_runs <run> <log name> <what a pass is called> <test>...: adds that run
# to each test's runs. A test that CTest did not report as passed, nor left a
# log of, failed to run at all, which is a failure.
add_runs() {
  local run=$1 log=Testing/runs/$1/$2 pass=$3 name
  shift 3
  for name in "$@"; do
    if [ ! -e "Testing/runs/$run/$name.log" ] &&
       ! grep -q -E "Test +#[0-9]+: ${name//./\\.} \.* +Passed" "$log"; then
      echo "$name did not run again" >"Testing/runs/$run/$name.log"
    fi
    if [ -e "Testing/runs/$run/$name.log" ]; then
      runs[$name]+=" Testing/runs/$run/$name.log"
    else
      runs[$name]+=" $pass"
    fi
  done
}
run=1
while [ ${#runs[@]} -gt 0 ]; do
  again=()
  without_scan=()
  failed=0
  for name in "${!runs[@]}"; do
    # shellcheck disable=SC2086  # the runs are paths without blanks and words
    verdicts[$name]=$(murk_verdict ${runs[$name]})
    case ${verdicts[$name]%% *} in
      fail) failed=1 ;;
      rerun) again+=("$name") ;;
      rerun-without-scan) without_scan+=("$name") ;;
    esac
  done
  # A failure fails the suite whatever the others do: no run more.
  if [ "$failed" -ne 0 ] || [ $((${#again[@]} + ${#without_scan[@]})) -eq 0 ]; then break; fi
  run=$((run + 1))
  echo
  if [ ${#again[@]} -gt 0 ]; then
    echo "Run $run of ${again[*]}, whose cases all passed but which ended in a fault outside the project's code:"
    run_ctest "$run" ctest.log -R "$(ctest_pattern "${again[@]}")" || true
    add_runs "$run" ctest.log passed "${again[@]}"
  fi
  if [ ${#without_scan[@]} -gt 0 ]; then
    echo "Run $run of ${without_scan[*]} without the leak checker's exit scan, which broke down in two runs that reported no leak:"
    ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
      run_ctest "$run" ctest-without-scan.log -R "$(ctest_pattern "${without_scan[@]}")" || true
    add_runs "$run" ctest-without-scan.log passed-without-scan "${without_scan[@]}"
  fi
done
passed_again=()
failed_programs=()
for name in "${!verdicts[@]}"; do
  case ${verdicts[$name]%% *} in
    pass) passed_again+=("$name") ;;
    *) failed_programs+=("$name") ;;
  esac
done
# CTest's own status stands unless every program it failed passed again.
if [ "$status" -ne 0 ] && [ ${#failed_programs[@]} -eq 0 ] && [ ${#passed_again[@]} -gt 0 ]; then
  status=0
fi

# The programs by the time their last run took, slowest first.
echo
echo "Time per test program (slowest first; the whole run took $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s):"
cat Testing/runs/*/ctest*.log |
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' |
  awk '{ last[$2] = $1 } END { for (name in last) printf "%10.1f s  %s\n", last[name], name }' |
  sort -rn

# The closing summary: first whether leaks were checked, then each program
# that ran more than once and why, then what failed, last, so that a short
# tail of the output still names it: the first lines of every failure
# report, sanitizer finding and crash, each after the test case that was
# running, then the last lines each failed program printed in its last
# failed run (a program can also end badly after its last case, or in a
# library, with nothing the patterns know). Each failed program's last
# failed run is kept whole in Testing/failed/<test>.log, every run's in
# Testing/runs/<run>/.
if [ -n "$scan_note" ] || [ ${#verdicts[@]} -gt 0 ] || [ "$status" -ne 0 ]; then
  echo
  [ -z "$scan_note" ] || echo "$scan_note"
  for name in $(printf '%s\n' "${passed_again[@]}" | sort); do
    echo "Passed, run again: $name: ${verdicts[$name]#pass }"
  done
fi
if [ "$status" -ne 0 ]; then
  echo
  echo "What failed (the first lines of each report):"
  echo "(ran on $machine)"
  for name in $(printf '%s\n' "${failed_programs[@]}" | sort); do
    echo "$name: ${verdicts[$name]#fail }"
  done
  cat Testing/runs/*/ctest*.log |
    awk '/^\[ RUN +\]/ { running = $0; next }
         /^\[ +OK +\]/ { running = ""; next }
         /^\[  FAILED  \]|\*\*\*(Failed|Timeout|Exception)/ { print; left = 0; next }
         /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: |^[0-9]+% tests passed/ { left = 0; next }
         /Failure$|ERROR: [A-Za-z]+Sanitizer|runtime error:|Assertion .* failed|fatal error|LLVM ERROR|caught signal/ {
           if (running != "") { print running; running = "" }
           left = 5
         }
         left > 0 { print; left-- }' | awk '!seen[$0]++' | head -n 60
  mkdir -p Testing/failed
  for name in $(printf '%s\n' "${failed_programs[@]}" | sort); do
    # shellcheck disable=SC2086
    for report in ${runs[$name]}; do
      [ -e "$report" ] && cp "$report" "Testing/failed/$name.log"
    done
    if [ -e "Testing/failed/$name.log" ]; then
      echo
      echo "The last lines $name printed in its last failed run:"
      tail -n 20 "Testing/failed/$name.log"
    fi
  done
fi
exit "$status"
