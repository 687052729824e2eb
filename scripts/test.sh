#!/usr/bin/env bash
# Installs what Murkmere and its tests need, builds the test configuration
# (AddressSanitizer and UBSan, every finding fatal) into build-test/ and runs
# every test once, then lists how long each program took.
# Extra arguments go to ctest, e.g.  scripts/test.sh -L folio
#
# The command decides every setting its verdict depends on, whatever the
# caller's shell holds, and says so when it overrides one:
#   - GoogleTest's filter, repeat, shard and other variables (GTEST_*, and
#     TESTBRIDGE_*, its second filter) are cleared: a stray one would quietly
#     run fewer cases, or none.
#   - Each test runs once (CTest's --repeat is refused), with a time-out of
#     400 s times MURK_TEST_TIME_SCALE, rounded up, whatever --timeout the
#     caller gave ctest.
#   - MURK_TEST_TIME_SCALE must be a positive number (base/testing/
#     time_scale.hpp holds the same rule for the programs); anything else
#     stops the command before it builds. Unset, the command chooses it.
#   - The sanitizers run with the leak checker and its exit scan on
#     (detect_leaks=1, leak_check_at_exit=1), their reports on standard
#     error (log_path=stderr), UBSan stopping at its first finding
#     (halt_on_error=1) and an exit status of their own (exitcode=23), so
#     that a program whose tests expect a child to exit with 1 cannot hide
#     a report behind it: these come after the caller's ASAN_OPTIONS and
#     UBSAN_OPTIONS, which keep their other options, and a note names each
#     one overridden. Each
#     test's LSAN_OPTIONS is the project's own (its leak suppressions), the
#     caller's is not used. Paths in the options are quoted.
#   - Only the machine can turn the leak checker off: before the tests a
#     probe program leaks on purpose, with the options the tests get; when
#     its case ran and no leak was reported in three tries, it runs again
#     with the command's own options alone. When they find the leak the
#     caller's options are at fault and the command stops; when they do not
#     either, the exit scan cannot run here (its tracer may not stop the
#     threads, as in a container without ptrace), every program runs
#     without it, and the summary says so first.
# A test passes only when CTest passed it, its output reports no fault and
# its own frame shows a case that ran: scripts/test-verdict.sh holds these
# rules. The command reads each test's output from CTest's JUnit report, and
# fails when the report holds another number of tests than CTest ran. A test
# ended by a signal is named with the signal. The closing summary is whole
# however much failed, and a ctest that cannot start is said to be so.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=test-verdict.sh
source "$root/scripts/test-verdict.sh"
notes=()

while IFS= read -r name; do
  notes+=("$name=${!name} was cleared: the test command runs every case.")
  unset "$name"
done < <(compgen -e | grep -E '^(GTEST|TESTBRIDGE)_' || true)

# Each test runs once: CTest's repeats would pass a fault that comes one run
# in two.
for argument in "$@"; do
  case $argument in
    --repeat*)
      echo "The test command runs every test once; it takes no $argument." >&2
      exit 2 ;;
  esac
done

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
if ! error=$(murk_time_scale_check "$MURK_TEST_TIME_SCALE"); then
  echo "$error (it multiplies every bound the tests wait with; unset, the test command chooses it)." >&2
  exit 2
fi
# Whole seconds, rounded up: a time-out of 0 would be none.
timeout=$(awk -v scale="$MURK_TEST_TIME_SCALE" 'BEGIN { t = 400 * scale; printf "%d", (t > int(t) ? int(t) + 1 : t) }')

# setup.sh fetches the fonts into $MURK_FONT_DIR when it is set, and every
# configure reads the fonts from there (CMakeLists.txt).
"$root/scripts/setup.sh" --tests
if ! ctest_error=$(ctest --version 2>&1 >/dev/null); then
  echo "The test command cannot start ctest (\"$(command -v ctest || echo ctest)\"): ${ctest_error:-it failed with no message}. No test ran." >&2
  exit 1
fi
cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DMURK_SANITIZE=ON >/dev/null
cmake --build "$root/build-test" -j "$jobs"
cd "$root/build-test"
rm -rf Testing/output Testing/failed Testing/runs
mkdir -p Testing/output
machine="$(nproc) cores as $(id -un) (uid $(id -u)), $(uname -sr), capabilities $(awk '/^CapEff/ { print $2 }' /proc/self/status), ptrace scope $(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo none), scale $MURK_TEST_TIME_SCALE"

# sanitizer_value <options> <name>: the value the sanitizers read for the
# option (the last one given; options part at spaces, commas, colons, tabs
# and newlines, and a value may be quoted), or nothing when it is not given.
sanitizer_value() {
  OPTIONS=$1 awk -v want="$2" 'BEGIN {
    s = ENVIRON["OPTIONS"]; n = length(s); i = 1; separators = " ,:\t\n\r"
    while (i <= n) {
      if (index(separators, substr(s, i, 1))) { i++; continue }
      j = i
      while (j <= n && substr(s, j, 1) != "=" && !index(separators, substr(s, j, 1))) j++
      name = substr(s, i, j - i)
      if (substr(s, j, 1) != "=") { i = j; continue }
      quote = substr(s, ++j, 1)
      if (quote == "\"" || quote == "\047") {
        k = index(substr(s, j + 1), quote)
        if (!k) k = n - j + 1
        value = substr(s, j + 1, k - 1); i = j + k + 1
      } else {
        k = j
        while (k <= n && !index(separators, substr(s, k, 1))) k++
        value = substr(s, j, k - j); i = k
      }
      if (name == want) { found = value; seen = 1 }
    }
    if (seen) print "=" found
  }'
}
# A path as an option's value, quoted so that a space or a colon in it
# stays part of it (the sanitizers split their options there).
sanitizer_quoted() {
  case $1 in
    *\"*\'* | *\'*\"*) echo "The path $1 holds both kinds of quote; the sanitizers cannot be given it." >&2; exit 1 ;;
    *\"*) printf "'%s'" "$1" ;;
    *) printf '"%s"' "$1" ;;
  esac
}
# The options the verdict depends on, which come after the caller's.
sanitizer_exit=23
own_asan() { echo "detect_leaks=$1:leak_check_at_exit=1:log_path=stderr:exitcode=$sanitizer_exit"; }
own_ubsan="halt_on_error=1:log_path=stderr:exitcode=$sanitizer_exit"
# Each test's own, from CMake's test properties (cmake/murk.cmake).
lsan_options="suppressions=$(sanitizer_quoted "$root/scripts/lsan.supp")"
caller_asan=${ASAN_OPTIONS:-}
caller_ubsan=${UBSAN_OPTIONS:-}
if [ -n "${LSAN_OPTIONS:-}" ]; then
  notes+=("LSAN_OPTIONS=$LSAN_OPTIONS is not used: every test runs with the project's own ($lsan_options).")
  unset LSAN_OPTIONS
fi
# boolean <value>: 0 or 1 for the sanitizers' false and true words.
boolean() {
  case $1 in 0 | no | false) echo 0 ;; 1 | yes | true) echo 1 ;; *) echo "$1" ;; esac
}
# note_overrides <variable> <the caller's options> <ours>
note_overrides() {
  local variable=$1 theirs=$2 option name value
  local -a ours
  IFS=: read -r -a ours <<<"$3"
  for option in "${ours[@]}"; do
    name=${option%%=*}
    value=$(sanitizer_value "$theirs" "$name")
    [ -n "$value" ] || continue
    value=${value#=}
    if [ "$(boolean "$value")" != "$(boolean "${option#*=}")" ]; then
      notes+=("$variable gave $name=$value; the test command runs every program with $option.")
    fi
  done
}

# The leak probe: a test program that leaks on purpose. Its one case must
# run and the exit scan must report the leak in one of three tries.
probe_log=Testing/output/murk_leak_probe.log
# probe_scan <ASAN_OPTIONS> <UBSAN_OPTIONS>: sets scan to "works", or to
# what went wrong.
probe_scan() {
  scan=""
  for _ in 1 2 3; do
    ASAN_OPTIONS=$1 UBSAN_OPTIONS=$2 LSAN_OPTIONS=$lsan_options \
      tests/murk_leak_probe >"$probe_log" 2>&1 || true
    if ! murk_cases_ran "$probe_log"; then
      scan=${scan:-"the probe ran no case"}
      continue
    fi
    if grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$probe_log"; then
      scan=works
      return
    fi
    scan=$(grep -m 1 -o 'LeakSanitizer has encountered a fatal error' "$probe_log" || echo "no leak reported")
  done
}
probe_scan "${caller_asan:+$caller_asan:}$(own_asan 1)" "${caller_ubsan:+$caller_ubsan:}$own_ubsan"
if [ "$scan" != works ] && [ -n "$caller_asan$caller_ubsan" ]; then
  with_theirs=$scan
  mv "$probe_log" "$probe_log.theirs"
  probe_scan "$(own_asan 1)" "$own_ubsan"
  if [ "$scan" = works ]; then
    echo "The leak probe (build-test/tests/murk_leak_probe) reported its leak with the test command's own sanitizer options alone, but gave \"$with_theirs\" in three tries after the caller's${caller_asan:+ ASAN_OPTIONS=$caller_asan}${caller_ubsan:+ UBSAN_OPTIONS=$caller_ubsan}: no leak could be checked under those. Run without them. The probe's last output with them:"
    tail -n 20 "$probe_log.theirs"
    exit 1
  fi
fi
case $scan in
  works) leaks=1 ;;
  "the probe ran no case")
    echo "The leak probe (build-test/tests/murk_leak_probe) ran no case in three tries, so the test command cannot tell whether leaks can be checked here ($machine). Its last output:"
    tail -n 20 "$probe_log"
    exit 1 ;;
  *)
    notes+=("The leak checker's exit scan cannot run on this machine: a program that leaks on purpose gave \"$scan\" in three tries, with the test command's own sanitizer options ($machine). Every program ran without the scan, and no leak was checked.")
    leaks=0 ;;
esac
note_overrides ASAN_OPTIONS "$caller_asan" "$(own_asan "$leaks")"
note_overrides UBSAN_OPTIONS "$caller_ubsan" "$own_ubsan"
ASAN_OPTIONS="${caller_asan:+$caller_asan:}$(own_asan "$leaks")"
UBSAN_OPTIONS="print_stacktrace=1:${caller_ubsan:+$caller_ubsan:}$own_ubsan"
export ASAN_OPTIONS UBSAN_OPTIONS
echo "Test time scale ${MURK_TEST_TIME_SCALE}, ${timeout} s per program at most, ${jobs} at once"
[ ${#notes[@]} -eq 0 ] || printf '%s\n' "${notes[@]}"

# One run of ctest. What each test printed is taken from CTest's JUnit
# report, which holds every test's whole output, escaped, whether it passed
# or failed: nothing a program prints can cut or forge another's log. The
# console keeps CTest's own lines, for the kind of each failure and its count.
start=$SECONDS
status=0
# The caller's arguments come before the time-out and the output sizes,
# since CTest takes the last of each.
ctest -j "$jobs" --output-junit "$PWD/Testing/output/junit.xml" "$@" --timeout "$timeout" \
      --test-output-size-passed 100000000 --test-output-size-failed 100000000 \
      --test-output-truncation middle 2>&1 | tee Testing/output/ctest.log || status=$?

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
fixtures=" $(ctest --show-only=json-v1 2>/dev/null | awk '
  /^      "name" : "/ { name = $0; sub(/^      "name" : "/, "", name); sub(/",?$/, "", name) }
  /^          "name" : "FIXTURES_(SETUP|CLEANUP)"/ { print name }' | tr '\n' ' ' || true) "

declare -A verdicts=()
failed=()
skipped=()
while read -r name junit _ skip; do
  case $junit in
    run) word=Passed ;;
    fail) word=$(murk_ctest_status Testing/output/ctest.log "$name"); word=${word:-Failed} ;;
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

# The report must hold every test CTest ran: its console's closing count,
# and the count its report gives itself, against the tests read from it.
ran=$(sed -n -E 's/^[0-9]+% tests passed, [0-9]+ tests? failed out of ([0-9]+)$/\1/p' Testing/output/ctest.log | tail -n 1)
reported=$(sed -n -E 's/^[[:space:]]*tests="([0-9]+)"$/\1/p' Testing/output/junit.xml | head -n 1)
if [ -n "$ran" ] && { [ "$ran" != "${#verdicts[@]}" ] || [ "$ran" != "${reported:-0}" ]; }; then
  notes+=("Tests CTest ran: $ran; in its report (build-test/Testing/output/junit.xml): ${reported:-no} by its own count, ${#verdicts[@]} held. A test it does not hold was not judged.")
  [ "$status" -ne 0 ] || status=1
elif [ ${#verdicts[@]} -eq 0 ]; then
  if [ "$status" -eq 126 ] || [ "$status" -eq 127 ]; then
    notes+=("ctest could not start (status $status): $(tail -n 1 Testing/output/ctest.log)")
  else
    notes+=("CTest ran no test.")
  fi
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
# report (at most 60, each after the test case that was running), then the
# last lines each failed program printed (a program can also end badly
# after its last case, or in a library, with nothing the patterns know).
# Each failed program's whole output is kept in Testing/failed/<test>.log,
# every program's in Testing/output/<test>.log.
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
  # Every line is read to the end, so that nothing in the pipe is cut off
  # (and set -o pipefail sees no broken pipe) however much failed.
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
  done | awk '
    !seen[$0]++ { if (++shown <= 60) print; else more++ }
    END { if (more) print "(" more " more lines of fault reports: see build-test/Testing/failed/)" }'
  for name in $(printf '%s\n' "${failed[@]}" | sort); do
    echo
    echo "The last lines $name printed:"
    tail -n 20 "Testing/failed/$name.log"
  done
fi
exit "$status"
