#!/usr/bin/env bash
# Installs what Murkmere needs, builds the test configuration (AddressSanitizer
# and UBSan, every finding fatal) into build-test/ and runs every test.
# Extra arguments go to ctest, e.g.  scripts/test.sh -L folio
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)
cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DMURK_SANITIZE=ON >/dev/null
cmake --build "$root/build-test" -j "$jobs"
cd "$root/build-test"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# A program that fails is run once more: the software GPU drivers have been
# seen to crash the leak checker's exit scan now and then. A real failure
# fails both runs, and the first run's output is shown either way.
ctest -j "$jobs" --output-on-failure --timeout 600 --repeat until-pass:2 "$@"
