#!/usr/bin/env bash
# Installs what Murkmere and its tests need, builds the test configuration
# (AddressSanitizer and UBSan, every finding fatal) into build-test/ and runs
# every test once, then lists how long each program took. A test passes
# only when CTest passed it, its output reports no fault and it ran a case;
# scripts/test-verdict.sh holds these rules.
# Extra arguments go to ctest, e.g.  scripts/test.sh -L folio
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=test-verdict.sh
source "$root/scripts/test-verdict.sh"

# GoogleTest takes a filter, repeats, shards and more from GTEST_* variables:
# a stray one left in the shell would quietly run fewer cases, or none.
while IFS= read -r name; do unset "$name"; done < <(compgen -e | grep '^GTEST_' || true)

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

# setup.sh fetches the fonts into $MURK_FONT_DIR when it is set, and every
# configure reads the fonts from there (CMakeLists.txt).
"$root/scripts/setup.sh" --tests
cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DMURK_SANITIZE=ON >/dev/null
cmake --build "$root/build-test" -j "$jobs"
cd "$root/build-test"
rm -rf Testing/output Testing/failed Testing/runs
mkdir -p Testing/output
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
machine="$(nproc) cores as $(id -un) (uid $(id -u)), $(uname -sr), capabilities $(awk '/^CapEff/ { print $2 }' /proc/self/status), ptrace scope $(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo none), scale $MURK_TEST_TIME_SCALE"

# The leak checker runs in every program, whatever ASAN_OPTIONS says of it
# (the sanitizers read the last detect_leaks=, whose false values are 0, no
# and false), unless its exit scan cannot run on this machine at all: the
# probe is a test program that leaks on purpose, and its one case must run
# and the scan must report the leak in one of three tries. Where the scan
# cannot run (its tracer may not stop the threads, as in a container without
# ptrace), every program runs without it, and the summary says so first.
notes=()
caller_leaks=$(tr ' ,:\t' '\n\n\n\n' <<<"${ASAN_OPTIONS:-}" | sed -n 's/^detect_leaks=//p' | tail -n 1)
case $caller_leaks in
  0 | no | false)
    notes+=("ASAN_OPTIONS turned the leak checker off (detect_leaks=$caller_leaks); the test command checks leaks all the same.") ;;
esac
probe_log=Testing/output/murk_leak_probe.log
scan=""
for _ in 1 2 3; do
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1" \
    LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" tests/murk_leak_probe >"$probe_log" 2>&1 || true
  if ! murk_cases_ran "$probe_log"; then
    scan=${scan:-"the probe ran no case"}
    continue
  fi
  if grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$probe_log"; then
    scan=works
    break
  fi
  scan=$(grep -m 1 -o 'LeakSanitizer has encountered a fatal error' "$probe_log" || echo "no leak reported")
done
case $scan in
  works) export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1" ;;
  "the probe ran no case")
    echo "The leak probe (build-test/tests/murk_leak_probe) ran no case in three tries, so the test command cannot tell whether leaks can be checked here ($machine). Its last output:"
    tail -n 20 "$probe_log"
    exit 1 ;;
  *)
    notes+=("The leak checker's exit scan cannot run on this machine: a program that leaks on purpose gave \"$scan\" in three tries ($machine). Every program ran without the scan, and no leak was checked.")
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" ;;
esac
echo "Test time scale ${MURK_TEST_TIME_SCALE}, ${timeout} s per program at most, ${jobs} at once"
[ ${#notes[@]} -eq 0 ] || printf '%s\n' "${notes[@]}"

# One run of ctest. What each test printed is taken from CTest's JUnit
# report, which holds every test's whole output, escaped, whether it passed
# or failed: nothing a program prints can cut or forge another's log. The
# console keeps CTest's own lines, for the kind of each failure.
start=$SECONDS
status=0
ctest --timeout "$timeout" -j "$jobs" --output-junit "$PWD/Testing/output/junit.xml" \
      --test-output-size-passed 100000000 --test-output-size-failed 100000000 \
      --test-output-truncation middle "$@" 2>&1 | tee Testing/output/ctest.log || status=$?

# Testing/output/<test>.log: all the test printed; Testing/output/tests.txt:
# "<test> <JUnit status> <seconds> <skip message>" a line.
[ -e Testing/output/junit.xml ] || : >Testing/output/junit.xml
awk -v dir=Testing/output '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function attribute(line, key,    value) {
    value = line
    if (!sub(".* " key "=\"", "", value)) return ""
    sub(/".*/, "", value)
    return unescape(value)
  }
  function flush() {
    if (name != "") printf "%s %s %s %s\n", name, status, seconds, skip > (dir "/tests.txt")
  }
  /^\t<testcase / {
    flush()
    name = attribute($0, "name"); status = attribute($0, "status"); seconds = attribute($0, "time")
    skip = ""
    file = dir "/" name ".log"
    printf "" > file
    next
  }
  /^\t\t<skipped message="/ { skip = attribute($0, "message"); next }
  /^\t\t<system-out>/ { out = 1; sub(/^\t\t<system-out>/, "") }
  out {
    line = $0
    if (sub(/<\/system-out>$/, "", line)) {
      out = 0
      if (line != "") print unescape(line) > file
      close(file)
      next
    }
    print unescape(line) > file
  }
  END { flush() }' Testing/output/junit.xml
touch Testing/output/tests.txt

# The fixtures' set-up and clean-up tests, which run no cases.
fixtures=" $(ctest --show-only=json-v1 | awk '
  /^      "name" : "/ { name = $0; sub(/^      "name" : "/, "", name); sub(/",?$/, "", name) }
  /^          "name" : "FIXTURES_(SETUP|CLEANUP)"/ { print name }' | tr '\n' ' ') "

# ctest_word <test>: CTest's word for a failed run, from its console line.
ctest_word() {
  sed -n -E "s/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ${1//./\\.} \.+ *\*\*\*(.*[^ ]) +[0-9.]+ sec$/\1/p" \
    Testing/output/ctest.log | tail -n 1
}

declare -A verdicts=()
failed=()
skipped=()
while read -r name junit seconds skip; do
  case $junit in
    run) word=Passed ;;
    fail) word=$(ctest_word "$name"); word=${word:-Failed} ;;
    notrun | disabled)
      if [[ $junit == disabled || $skip == SKIP_* ]]; then word=Skipped; else word="Not Run"; fi ;;
    *) word=Failed ;;
  esac
  fixture=""
  [[ $fixtures != *" $name "* ]] || fixture=fixture
  verdicts[$name]=$(murk_verdict "$word" "Testing/output/$name.log" $fixture)
  case ${verdicts[$name]%% *} in
    fail) failed+=("$name") ;;
    skipped) skipped+=("$name") ;;
  esac
done <Testing/output/tests.txt
if [ ${#verdicts[@]} -eq 0 ]; then
  notes+=("CTest ran no test.")
  status=1
fi
if [ ${#failed[@]} -gt 0 ] && [ "$status" -eq 0 ]; then status=1; fi

# The programs by the time they took, slowest first.
echo
echo "Time per test program (slowest first; the whole run took $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s):"
awk '{ printf "%10.1f s  %s\n", $3, $1 }' Testing/output/tests.txt | sort -rn

# The closing summary: first whether leaks were checked, then what ran no
# case because everything was skipped, then what failed, last, so that a
# short tail of the output still names it: the first lines of every fault
# report, each after the test case that was running, then the last lines
# each failed program printed (a program can also end badly after its last
# case, or in a library, with nothing the patterns know). Each failed
# program's whole output is kept in Testing/failed/<test>.log, every
# program's in Testing/output/<test>.log.
if [ ${#notes[@]} -gt 0 ] || [ ${#skipped[@]} -gt 0 ] || [ "$status" -ne 0 ]; then
  echo
  [ ${#notes[@]} -eq 0 ] || printf '%s\n' "${notes[@]}"
  for name in $(printf '%s\n' "${skipped[@]}" | sort); do
    echo "Skipped: $name: ${verdicts[$name]#skipped }"
  done
fi
if [ "$status" -ne 0 ]; then
  echo
  echo "What failed (the first lines of each report):"
  echo "(ran on $machine)"
  [ ${#failed[@]} -gt 0 ] || echo "CTest failed (status $status), though every test's run passed."
  mkdir -p Testing/failed
  for name in $(printf '%s\n' "${failed[@]}" | sort); do
    echo "$name: ${verdicts[$name]#fail }"
    cp "Testing/output/$name.log" "Testing/failed/$name.log"
  done
  for name in $(printf '%s\n' "${failed[@]}" | sort); do
    awk -v name="$name" -v pattern="$murk_fault_pattern" '
      /^\[ RUN +\]/ { running = $0; next }
      /^\[ +OK +\]/ { running = ""; next }
      $0 ~ pattern || /Failure$|fatal error|LLVM ERROR|caught signal/ {
        if (!shown) { print "-- " name; shown = 1 }
        if (running != "") { print running; running = "" }
        left = 5
      }
      left > 0 { print; left-- }' "Testing/failed/$name.log"
  done | awk '!seen[$0]++' | head -n 60
  for name in $(printf '%s\n' "${failed[@]}" | sort); do
    echo
    echo "The last lines $name printed:"
    tail -n 20 "Testing/failed/$name.log"
  done
fi
exit "$status"
