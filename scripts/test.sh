#!/usr/bin/env bash
# Installs what Murkmere and its tests need, builds the test configuration
# (AddressSanitizer and UBSan, every finding fatal) into build-test/ and runs
# every test, then lists how long each program took.
# Extra arguments go to ctest, e.g.  scripts/test.sh -L folio
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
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
cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DMURK_SANITIZE=ON >/dev/null
cmake --build "$root/build-test" -j "$jobs"
cd "$root/build-test"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
echo "Test time scale ${MURK_TEST_TIME_SCALE}, ${timeout} s per program at most, ${jobs} at once"
# A program that fails is run once more: the software GPU drivers have been
# seen to crash the leak checker's exit scan now and then. A real failure
# fails both runs, and the first run's output is shown either way.
log=Testing/test-sh.log
mkdir -p Testing
start=$SECONDS
status=0
ctest -j "$jobs" --output-on-failure --timeout "$timeout" --repeat until-pass:2 "$@" 2>&1 |
  tee "$log" || status=$?
# The programs by the time their last run took, slowest first.
echo
echo "Time per test program (slowest first; the whole run took $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s):"
sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$log" |
  awk '{ last[$2] = $1 } END { for (name in last) printf "%10.1f s  %s\n", last[name], name }' |
  sort -rn
# What went wrong, last, so that a short tail of the output still names it:
# the first lines of every failure report, sanitizer finding and crash, each
# after the test case that was running, then the last lines each failed
# program printed in its last run (a program can also end badly after its
# last case, or in a library, with nothing the patterns above know).
if [ "$status" -ne 0 ]; then
  echo
  echo "What failed (the first lines of each report):"
  echo "(ran on $(nproc) cores as $(id -un) (uid $(id -u)), $(uname -sr)," \
       "capabilities $(awk '/^CapEff/ { print $2 }' /proc/self/status), scale $MURK_TEST_TIME_SCALE)"
  awk '/^\[ RUN +\]/ { running = $0; next }
       /^\[ +OK +\]/ { running = ""; next }
       /^\[  FAILED  \]|\*\*\*(Failed|Timeout|Exception)/ { print; next }
       /Failure$|ERROR: [A-Za-z]+Sanitizer|runtime error:|Assertion .* failed|fatal error|LLVM ERROR|caught signal/ {
         if (running != "") { print running; running = "" }
         left = 5
       }
       left > 0 { print; left-- }' "$log" | awk '!seen[$0]++' | head -n 60
  # Each failed program's last run, whole, in Testing/failed/<name>.log.
  rm -rf Testing/failed
  mkdir -p Testing/failed
  awk '/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / {
         name = ""
         if ($0 ~ /\*\*\*(Failed|Timeout|Exception)/) {
           name = $0
           sub(/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: /, "", name)
           sub(/ .*/, "", name)
           file = "Testing/failed/" name ".log"
           close(file)
           printf "" > file
         }
         next
       }
       /^ +Start +[0-9]+: |^[0-9]+% tests passed|^The following tests/ { name = ""; next }
       name != "" { print > file }' "$log"
  # A program whose every case passed and whose only fault is that the leak
  # checker itself broke down in its exit scan (its tracer could not stop or
  # read the threads) found no leak and no fault: it runs again without the
  # scan, and passes if that run passes. A leak the scan reports still fails.
  scan_failed=()
  others=0
  for report in Testing/failed/*.log; do
    [ -e "$report" ] || continue
    name=$(basename "$report" .log)
    echo
    echo "The last lines $name printed in its last run:"
    tail -n 20 "$report"
    if grep -q "LeakSanitizer has encountered a fatal error" "$report" &&
       grep -q "^\[  PASSED  \]" "$report" && ! grep -q "^\[  FAILED  \]" "$report"; then
      scan_failed+=("$name")
    else
      others=1
    fi
  done
  if [ "$others" -eq 0 ] && [ "${#scan_failed[@]}" -gt 0 ]; then
    echo
    echo "Every case passed in ${scan_failed[*]}, but the leak checker broke down at exit; running again without it:"
    pattern="^($(IFS='|'; echo "${scan_failed[*]}" | sed 's/\./\\./g'))\$"
    if ASAN_OPTIONS="${ASAN_OPTIONS}:detect_leaks=0" \
       ctest --output-on-failure --timeout "$timeout" -R "$pattern"; then
      echo "Passed without the leak checker's exit scan: ${scan_failed[*]}"
      status=0
    fi
  fi
fi
exit "$status"
