#!/usr/bin/env bash
# Installs what Murkmere needs, builds the game into build/ and runs it with
# the given arguments, e.g.  scripts/run.sh --record out --record-seconds 5
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DMURK_TESTS=OFF -DMURK_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build" --target murkmere
exec "$root/build/bin/murkmere" "$@"
