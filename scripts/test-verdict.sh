# shellcheck shell=bash
# What the test command makes of a test program's runs; sourced by test.sh
# and by scripts/test-verdict-test.sh, which feeds it logs.
#
# Any run's fault fails the suite: a failed case, a sanitizer report, an
# assertion, a crash, a time-out and any leak the leak checker reports, in
# whichever run it comes. A program runs again only after one of two faults
# that lie outside the project's code, and only when every case of that run
# passed:
#   scan    the leak checker itself broke down in its exit scan
#           ("LeakSanitizer has encountered a fatal error": its tracer could
#           not stop or read the threads), so it found neither leak nor fault;
#   driver  the program crashed after its last case, in Mesa's software
#           driver (LLVM, llvmpipe, lavapipe, the GL and EGL front ends).
# A second run keeps the leak checker's scan; only a program whose scan broke
# down in two runs, and that reported no leak in any, runs a third time
# without it. A driver crash in two runs is no longer taken as an outside
# fault.
#
#   murk_run_kind <log>           leak, scan, driver or fault
#   murk_verdict <outcome>...     one line: pass, fail, rerun or rerun-without-scan,
#                                 then what happened
# An outcome is one run of the program, in order: "passed", "passed-without-scan"
# (a run with the scan turned off), or the log of a failed run: the CTest
# line that reported it, then all the program printed.

# The libraries of Mesa's software drivers, as they appear in a stack frame's module.
murk_driver_libraries='libLLVM|swrast_dri\.so|kms_swrast_dri\.so|libgallium|libvulkan_lvp\.so|libGLX_mesa\.so|libEGL_mesa\.so|libglapi\.so|libgbm\.so'

# murk_cases_passed <log>: true when the run's cases all passed, whatever came
# after them (a GoogleTest program's summary, or a fuzz replay's last line).
murk_cases_passed() {
  local log=$1
  if grep -q '^\[  PASSED  \] [0-9]* tests\?\.' "$log"; then
    ! grep -q '^\[  FAILED  \]' "$log"
  else
    grep -q '^replayed [0-9]* corpus entries and [0-9]* generated inputs$' "$log"
  fi
}

murk_run_kind() {
  local log=$1
  if grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$log"; then
    echo leak
    return
  fi
  # Faults of the program's own, whatever else the run shows; any sanitizer
  # report other than the one deadly signal below counts too.
  if ! murk_cases_passed "$log" ||
     grep -q -E '\*\*\*(Timeout|Exception)|runtime error:|Assertion .* failed|terminate called' "$log"; then
    echo fault
    return
  fi
  local reports
  reports=$(grep -c -E 'ERROR: [A-Za-z]+Sanitizer:' "$log" || true)
  if grep -q 'LeakSanitizer has encountered a fatal error' "$log" && [ "$reports" -eq 0 ]; then
    echo scan
    return
  fi
  # One deadly signal, after the last case, whose first frame outside the C
  # and C++ runtimes and the sanitizer is in a Mesa library.
  if [ "$reports" -eq 1 ] &&
     awk -v drivers="($murk_driver_libraries)" '
       /^\[  PASSED  \]|^replayed [0-9]+ corpus entries/ { passed = 1; next }
       /ERROR: AddressSanitizer: (SEGV|BUS|FPE|ILL|ABRT|STACK-OVERFLOW|DEADLYSIGNAL)/ {
         if (!passed) exit 1
         report = 1; next
       }
       report && /^ +#[0-9]+ / {
         if ($0 ~ /\((\/[^)]*\/)?(libc\.so|libc-|libasan|libubsan|libstdc\+\+|libpthread|libgcc_s|ld-linux)[^)]*\)/) next
         if ($0 ~ / in [^ ]+ (\.\.\/sysdeps\/|nptl\/|\.\.\/\.\.\/\.\.\/\.\.\/src\/libsanitizer\/)/) next
         exit !($0 ~ drivers)
       }
       END { if (!report) exit 1 }' "$log"; then
    echo driver
    return
  fi
  echo fault
}

# The first line of a log that names its fault, for the verdict's reason: a
# time-out as CTest reported it, else the program's own first report.
murk_first_fault_line() {
  local log=$1 line
  line=$(head -n 1 "$log" | grep -o '\*\*\*Timeout.*' || true)
  [ -n "$line" ] || line=$(grep -m 1 '^\[  FAILED  \]' "$log" || true)
  [ -n "$line" ] ||
    line=$(tail -n +2 "$log" | grep -m 1 -E 'Failure$|ERROR: [A-Za-z]+Sanitizer|runtime error:|Assertion .* failed|terminate called|caught signal' || true)
  [ -n "$line" ] || line=$(head -n 1 "$log" | grep -o '\*\*\*.*' || true)
  echo "$line" | sed -E 's/^==[0-9]+==//; s/ +/ /g' | cut -c1-160
}

# "run 1", "runs 1 and 2", "runs 1, 2 and 3".
murk_runs_text() {
  if [ $# -eq 1 ]; then
    echo "run $1"
  else
    local list
    list=$(IFS=','; echo "$*" | sed 's/,/, /g')
    echo "runs ${list%, *} and ${list##*, }"
  fi
}

murk_verdict() {
  local run=0 last="" kind outcome
  local -a leaks=() faults=() scans=() drivers=()
  local fault_line=""
  for outcome in "$@"; do
    run=$((run + 1))
    case $outcome in
      passed | passed-without-scan) last=$outcome; continue ;;
    esac
    kind=$(murk_run_kind "$outcome")
    last=$kind
    case $kind in
      leak) leaks+=("$run") ;;
      fault)
        faults+=("$run")
        [ -n "$fault_line" ] || fault_line=$(murk_first_fault_line "$outcome")
        ;;
      scan) scans+=("$run") ;;
      driver) drivers+=("$run") ;;
    esac
  done
  if [ ${#leaks[@]} -gt 0 ]; then
    echo "fail the leak checker reported a leak in $(murk_runs_text "${leaks[@]}")"
    return
  fi
  if [ ${#faults[@]} -gt 0 ]; then
    echo "fail failed in $(murk_runs_text "${faults[@]}")${fault_line:+: $fault_line}"
    return
  fi
  local why=""
  [ ${#scans[@]} -eq 0 ] ||
    why="the leak checker broke down in its exit scan in $(murk_runs_text "${scans[@]}")"
  [ ${#drivers[@]} -eq 0 ] ||
    why="${why:+$why; }Mesa's software driver crashed at exit in $(murk_runs_text "${drivers[@]}")"
  case $last in
    passed)
      if [ "$run" -eq 1 ]; then echo "pass"; else echo "pass passed in run $run after every case passed but $why"; fi
      return ;;
    passed-without-scan)
      if [ "$run" -eq 1 ]; then
        echo "pass passed without the leak checker's exit scan"
      else
        echo "pass passed without the leak checker's exit scan in run $run, after every case passed but $why; no run reported a leak"
      fi
      return ;;
  esac
  if [ ${#drivers[@]} -ge 2 ]; then
    echo "fail $why: crashing there in every run is not taken as an outside fault"
  elif [ "$run" -ge 3 ]; then
    echo "fail $why, in every run it was given"
  elif [ ${#scans[@]} -ge 2 ]; then
    echo "rerun-without-scan every case passed but $why"
  else
    echo "rerun every case passed but $why"
  fi
}
