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
#   - a case ran, as the run's own frame shows. A GoogleTest program is read
#     by GoogleTest's frame: its header "[==========] Running N tests", then
#     each "[ RUN      ] <case>" closed by that case's OK, FAILED or SKIPPED
#     line (what a case prints in between is its own output, even lines
#     shaped like GoogleTest's), then, after the last case, the closing
#     summary "[==========] N tests from M test suites ran." and "[  PASSED
#     ] K tests.", whose counts must be those of the header and of the cases
#     that ran. A frame that breaks off (a case that began and never ended,
#     no summary after the last case, counts that differ) fails the run,
#     whatever the program's exit status. A header printed again outside a
#     case starts the frame over, so lines printed before main() are not the
#     run's. Every case was skipped only when no case began and GoogleTest's
#     own skip line ("<file>:<line>: Skipped") came from its global set-up;
#     such a run passes, and the summary lists it. A program that is not a
#     GoogleTest program must close its output with the line that counts its
#     cases: the fuzz replayer's "replayed N corpus entries and M generated
#     inputs", or a script's "N passed, 0 failed". A fixture's set-up and
#     clean-up run no cases and need no such line.
# There is no second run: a fault that comes one run in two fails one run in
# two. Whether the leak checker's exit scan can run at all is the machine's
# matter, which test.sh settles once before the tests with its leak probe;
# where it can, a breakdown in a program's scan is that program's fault.
#
#   murk_verdict <CTest's status> <log> [fixture]
#       one line: "pass", "skipped <why>" or "fail <why>". The status is
#       CTest's word for the run (Passed, Failed, Timeout, Exception: <what>,
#       Skipped, Not Run); the log is everything the test printed.
#   murk_case_counts <log>
#       "ok <ran> <skipped>" when the log's frame is whole, else "bad <why>".
#   murk_cases_ran <log>
#       true when the log's frame is whole and shows a case that ran (a
#       skipped case counts as run); used for the leak probe too.
#   murk_ctest_status <CTest's console log> <test>
#       CTest's word for the test's run, from its console line; a signal
#       that ended it is named (Exception: SIGKILL), where CTest's JUnit
#       report says only "fail".

#   murk_time_scale_check <value>
#       the rule for MURK_TEST_TIME_SCALE that base/testing/time_scale.hpp
#       applies in the programs: the whole value a decimal number above 0
#       and finite ("3", "1.5", ".5", "2e1"); else false, with the error.

murk_time_scale_check() {
  if [[ $1 =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$ ]] &&
     awk -v scale="$1" 'BEGIN { scale += 0; exit !(scale > 0 && scale != scale * 2) }'; then
    return 0
  fi
  echo "MURK_TEST_TIME_SCALE is '$1': it must be a positive number"
  return 1
}

# The lines that report a fault, wherever they come in a run's output.
murk_fault_pattern='^\[  FAILED  \]|^[0-9]+ passed, [1-9][0-9]* failed$|ERROR: [A-Za-z]+Sanitizer|Sanitizer has encountered a fatal error|runtime error:|Assertion .* failed|terminate called'

murk_case_counts() {
  awk '
    # The text after a GoogleTest marker anywhere in the line (output the
    # case left without a newline can come before it), or "".
    function after(line, marker,   at) {
      at = index(line, marker)
      return at ? substr(line, at + length(marker)) : ""
    }
    # The case a closing line names: its text less " (N ms)" and, for a
    # failed parameterised case, ", where GetParam() = ...".
    function closed_name(rest, failed) {
      sub(/ \([0-9]+ ms\)$/, "", rest)
      if (failed) sub(/, where .*$/, "", rest)
      return rest
    }
    function start_frame() {
      gtest = 1; framed = 1; header = $0
      sub(/.*\[==========\] Running /, "", header); header += 0
      began = ok = failed = skipped = 0
      summary = 0; total = -1; passed = -1; setup = 0; env_skip = 0
    }
    NF { last = $0 }
    open != "" {
      if ((rest = after($0, "[       OK ] ")) != "" && closed_name(rest, 0) == open) ok++
      else if ((rest = after($0, "[  FAILED  ] ")) != "" && closed_name(rest, 1) == open) failed++
      else if ((rest = after($0, "[  SKIPPED ] ")) != "" && closed_name(rest, 0) == open) skipped++
      else next
      last_case = open; open = ""
      next
    }
    /\[==========\] Running [0-9]+ tests? from [0-9]+ test suites?\.$/ { start_frame(); next }
    /\[==========\]|\[ RUN      \]|\[  PASSED  \]/ { gtest = 1 }
    !framed { next }
    (rest = after($0, "[ RUN      ] ")) != "" { open = rest; began++; summary = 0; next }
    /\[----------\] Global test environment set-up\.$/ { setup = 1; next }
    /\[----------\] Global test environment tear-down$/ { setup = 0; next }
    setup && began == 0 && /:[0-9]+: Skipped$/ { env_skip = 1; next }
    /\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\./ {
      total = $0; sub(/.*\[==========\] /, "", total); total += 0
      summary = 1; passed = -1; next
    }
    summary && /\[  PASSED  \] [0-9]+ tests?\.$/ {
      passed = $0; sub(/.*\[  PASSED  \] /, "", passed); passed += 0; next
    }
    END {
      if (!gtest) {
        if (last ~ /^replayed [0-9]+ corpus entries and [0-9]+ generated inputs$/) {
          split(last, word, " "); print "ok", word[2] + word[6], 0
        } else if (last ~ /^[0-9]+ passed, 0 failed$/) {
          print "ok", last + 0, 0
        } else print "bad ran no case: no closing line counts its cases"
        exit
      }
      if (!framed) { print "bad ran no case: GoogleTest'"'"'s header (\"Running N tests\") never came"; exit }
      if (open != "") { print "bad the case " open " began and never ended"; exit }
      if (!summary || passed < 0) {
        print "bad no closing summary came after " (began ? "its last case (" last_case ")" : "its header")
        exit
      }
      if (began == 0 && header > 0) {
        if (env_skip && total == header) print "ok 0", header
        else print "bad ran no case: its header counts " header " tests and none began"
        exit
      }
      if (total != header || total != began)
        print "bad its closing summary counts " total " tests, its header " header " and " began " began"
      else if (passed != ok)
        print "bad its closing summary passes " passed " tests and " ok " passed"
      else print "ok", ok + failed, skipped
    }' "$1"
}

murk_cases_ran() {
  local counts
  counts=$(murk_case_counts "$1")
  read -r -a counts <<<"$counts"
  [ "${counts[0]}" = ok ] && [ "$((counts[1] + counts[2]))" -gt 0 ]
}

murk_ctest_status() {
  local name=${2//./\\.} text
  text=$(sed -n -E "s/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ${name} [. ]*(.*[^ ]) +[0-9.]+ sec$/\1/p" "$1" | tail -n 1)
  case $text in
    "Subprocess killed***Exception:") echo "Exception: SIGKILL" ;;
    "Subprocess aborted***Exception:") echo "Exception: SIGABRT" ;;
    "Subprocess terminated***Exception:") echo "Exception: SIGTERM" ;;
    *"***Exception:") echo "Exception: ${text%%\**}" ;;
    "***"*) echo "${text#\*\*\*}" ;;
    *) echo "$text" ;;
  esac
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
  local fault counts last
  fault=$(murk_first_fault_line "$log")
  last=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1 | cut -c1-120)
  if [ "$status" != Passed ]; then
    case $status in
      Timeout) echo "fail timed out${fault:+: $fault}" ;;
      Exception*)
        if [ -n "$fault" ]; then fault=": $fault"; elif [ -n "$last" ]; then fault=" after: $last"; fi
        echo "fail ended by a signal (${status#Exception: })$fault" ;;
      *) echo "fail ${fault:-exited with a failure status after: ${last:-(nothing printed)}}" ;;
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
  read -r -a counts <<<"$(murk_case_counts "$log")"
  if [ "${counts[0]}" = bad ]; then
    echo "fail ${counts[*]:1}"
  elif [ "${counts[1]}" -gt 0 ]; then
    echo pass
  elif [ "${counts[2]}" -gt 0 ]; then
    echo "skipped every case was skipped (${counts[2]})"
  else
    echo "fail ran no case"
  fi
}
