#!/usr/bin/env bash
# Installs what the game needs (not the test tools), builds it as Release into
# build-release/ and runs it with the given arguments, e.g.
#   scripts/run.sh --record /tmp/murkmere-recording --record-seconds 5
# build-release/ is the player's own: the presets' build/ and build-test/ are
# left as they are. What the set-up and the build print goes to standard
# error, so that standard output holds the game's own lines alone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" >&2
# setup.sh fetches the fonts into $MURK_FONT_DIR when it is set, and every
# configure reads the fonts from there (CMakeLists.txt).
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DMURK_TESTS=OFF -DMURK_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build-release" --target murkmere >&2
exec "$root/build-release/bin/murkmere" "$@"
