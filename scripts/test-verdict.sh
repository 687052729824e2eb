# shellcheck shell=bash
# What the test command makes of one test's run; sourced by test.sh and by
# scripts/test-verdict-test.sh, which feeds it kept logs.
#
# Every test runs once, and its run passes only when all of these hold:
#   - CTest passed it;
#   - its output holds no fault report: a failed case, a sanitizer's report
#     (a leak, a crash anywhere, at any time, in any library), the leak
#     checker's own breakdown in its exit scan, a failed assertion or a call
#     to std::terminate;
#   - its output ends its cases with a line that counts them, and at least
#     one case ran: GoogleTest's "[  PASSED  ] N tests.", the fuzz
#     replayer's "replayed N corpus entries and M generated inputs", or a
#     script's "N passed, 0 failed". A program whose every case was skipped
#     passes, and the summary lists it. A fixture's set-up and clean-up run
#     no cases and need no such line.
# There is no second run: a fault that comes one run in two fails one run in
# two. Whether the leak checker's exit scan can run at all is the machine's
# matter, which test.sh settles once before the tests with its leak probe;
# where it can, a breakdown in a program's scan is that program's fault.
#
#   murk_verdict <CTest's status> <log> [fixture]
#       one line: "pass", "skipped <why>" or "fail <why>". The status is
#       CTest's word for the run (Passed, Failed, Timeout, Exception,
#       Skipped, Not Run); the log is everything the test printed.
#   murk_cases_ran <log>
#       true when the log's closing line shows a case that ran (a skipped
#       case counts as run); used for the leak probe too.

# The lines that report a fault, wherever they come in a run's output.
murk_fault_pattern='^\[  FAILED  \]|^[0-9]+ passed, [1-9][0-9]* failed$|ERROR: [A-Za-z]+Sanitizer|Sanitizer has encountered a fatal error|runtime error:|Assertion .* failed|terminate called'

# murk_case_counts <log>: "<ran> <skipped>" from the log's last closing line,
# or nothing when it has none. A GoogleTest program's cases are counted by
# its own lines for each case, since its summary counts every case of a
# global environment that skipped them all as passed.
murk_case_counts() {
  awk '
    /^\[ RUN      \] / { started++; next }
    /^\[       OK \] / { ok++; next }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ { skip++; next }
    /^\[  PASSED  \] [0-9]+ tests?\.$/ {
      found = 1
      if (started == 0 && $4 > 0) { ran = 0; skipped = $4 } else { ran = ok; skipped = skip }
      next
    }
    /^replayed [0-9]+ corpus entries and [0-9]+ generated inputs$/ {
      ran = $2 + $6; skipped = 0; found = 1; next
    }
    /^[0-9]+ passed, 0 failed$/ { ran = $1; skipped = 0; found = 1; next }
    END { if (found) print ran + 0, skipped + 0 }' "$1"
}

murk_cases_ran() {
  local counts
  counts=$(murk_case_counts "$1")
  [ -n "$counts" ] && [ "$((${counts% *} + ${counts#* }))" -gt 0 ]
}

# The first lines that report a fault, shortened for a one-line verdict.
murk_first_fault_line() {
  grep -m 1 -E "$murk_fault_pattern" "$1" | sed -E 's/^==[0-9]+==//; s/ +/ /g' | cut -c1-160
}

murk_verdict() {
  local status=$1 log=$2 fixture=${3:-}
  case $status in
    Skipped) echo "skipped CTest skipped it: $(head -n 1 "$log" | cut -c1-120)"; return ;;
    "Not Run") echo "fail CTest did not run it: $(head -n 1 "$log" | cut -c1-120)"; return ;;
  esac
  local fault counts
  fault=$(murk_first_fault_line "$log")
  if [ "$status" != Passed ]; then
    case $status in
      Timeout) echo "fail timed out${fault:+: $fault}" ;;
      Exception*) echo "fail ended by a signal (${status#Exception: })${fault:+: $fault}" ;;
      *) echo "fail ${fault:-exited with a failure status after: $(tail -n 1 "$log" | cut -c1-120)}" ;;
    esac
    return
  fi
  if [ -n "$fault" ]; then
    echo "fail passed by its exit status, but reported: $fault"
    return
  fi
  if [ -n "$fixture" ]; then
    echo pass
    return
  fi
  counts=$(murk_case_counts "$log")
  if [ -z "$counts" ]; then
    echo "fail ran no case: no closing line counts its cases"
  elif [ "${counts% *}" -gt 0 ]; then
    echo pass
  elif [ "${counts#* }" -gt 0 ]; then
    echo "skipped every case was skipped (${counts#* })"
  else
    echo "fail ran no case"
  fi
}
