#!/usr/bin/env bash
# hearthloop requires Xlib exactly when SDL has its X11 driver, and compiles
# its X11 code under the same answer: the real CMakeLists.txt configured
# over a stand-in SDL (an SDL_config.h with or without SDL_VIDEO_DRIVER_X11)
# and a pkg-config that knows only what each case gives it.
#   sdl_x11_test.sh <cmake> <hearthloop dir> <scratch dir>
set -uo pipefail
cmake=$1 hearthloop=$2 scratch=$3
probe=$hearthloop/testdata/sdl_x11_probe
passed=0 failed=0

# run_case <name> <driver: x11|none> <x11.pc: yes|no> <expect: ok|fail> <grep pattern>...
run_case() {
  local name=$1 driver=$2 with_x11=$3 expect=$4
  shift 4
  local dir=$scratch/case$((passed + failed))
  rm -rf "$dir"
  mkdir -p "$dir/include/SDL2" "$dir/pc"
  if [ "$driver" = x11 ]; then
    echo '#define SDL_VIDEO_DRIVER_X11 1' >"$dir/include/SDL2/SDL_config.h"
  else
    echo '#define SDL_VIDEO_DRIVER_DUMMY 1' >"$dir/include/SDL2/SDL_config.h"
  fi
  printf 'Name: sdl2\nDescription: stand-in\nVersion: 2.26.5\nCflags: -I%s/include/SDL2\nLibs: -lSDL2\n' \
    "$dir" >"$dir/pc/sdl2.pc"
  if [ "$with_x11" = yes ]; then
    printf 'Name: X11\nDescription: stand-in\nVersion: 1.8.4\nCflags:\nLibs: -lX11\n' >"$dir/pc/x11.pc"
  fi
  local log=$dir/configure.log status=0
  PKG_CONFIG_LIBDIR=$dir/pc PKG_CONFIG_PATH= "$cmake" -S "$probe" -B "$dir/build" \
    -DHEARTHLOOP_DIR="$hearthloop" >"$log" 2>&1 || status=$?
  local ok=1
  if [ "$expect" = ok ] && [ $status -ne 0 ]; then ok=0; fi
  if [ "$expect" = fail ] && [ $status -eq 0 ]; then ok=0; fi
  for pattern in "$@"; do
    if [[ $pattern == '!'* ]]; then
      grep -qE -- "${pattern:1}" "$log" && ok=0
    else
      grep -qE -- "$pattern" "$log" || ok=0
    fi
  done
  if [ $ok -eq 1 ]; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name (configure status $status); its log:"
    sed 's/^/  /' "$log"
    failed=$((failed + 1))
  fi
}

run_case "no X11 driver, no Xlib: configures without it" none no ok \
  "hearthloop: SDL's X11 driver FALSE" "probe definitions: HEARTHLOOP_X11=\\\$<BOOL:FALSE>" \
  '!PkgConfig::X11'
run_case "X11 driver without Xlib: Xlib is required" x11 no fail "x11"
run_case "X11 driver with Xlib: linked and compiled in" x11 yes ok \
  "hearthloop: SDL's X11 driver TRUE" "probe deps: .*PkgConfig::X11" \
  "probe definitions: HEARTHLOOP_X11=\\\$<BOOL:TRUE>"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
