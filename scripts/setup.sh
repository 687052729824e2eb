#!/usr/bin/env bash
# Installs what Murkmere needs on Debian 12 and fetches its fonts.
#   setup.sh           what builds, runs and records the game
#   setup.sh --tests   that and what the tests, benchmarks and fuzzing need
# Idempotent: packages already installed and fonts already cached are kept.
#
# The Debian packages are listed in scripts/deps/*.txt (the game) and
# scripts/deps/tests/*.txt (the tests only), one per line, '#' starting a
# comment. The fonts come from npm packages and are checked against pinned
# SHA-256 sums.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tests=false
case "${1:-}" in
  "") ;;
  --tests) tests=true ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# Debian packages: apt-get update once, and only when something is missing.
lists=("$root"/scripts/deps/*.txt)
if $tests; then lists+=("$root"/scripts/deps/tests/*.txt); fi
mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "${lists[@]}" | tr -d ' ' | sort -u)
missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# npm fetches the fonts; a machine may already have Node.js from elsewhere.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Fonts: a build-time cache outside the repository.
font_dir="${MURK_FONT_DIR:-$HOME/.cache/murkmere/fonts}"
mkdir -p "$font_dir"

# True when every "name|path in package|sha256" entry is in the cache with its sum.
fonts_ok() {
  local entry name path sum
  for entry in "$@"; do
    IFS='|' read -r name path sum <<<"$entry"
    [ -f "$font_dir/$name" ] || return 1
    echo "$sum  $font_dir/$name" | sha256sum --quiet -c - >/dev/null 2>&1 || return 1
  done
}

# fetch_fonts <npm package@version> <entry>...: unless the cache already holds
# them, fetches the package and copies the entries' files, then checks them.
fetch_fonts() {
  local package=$1
  shift
  fonts_ok "$@" && return 0
  echo "Fetching $package"
  local work entry name path sum
  work=$(mktemp -d)
  (cd "$work" && npm pack --silent "$package" >/dev/null)
  tar -xzf "$work"/*.tgz -C "$work"
  for entry in "$@"; do
    IFS='|' read -r name path sum <<<"$entry"
    cp "$work/package/$path" "$font_dir/$name"
  done
  rm -rf "$work"
  if ! fonts_ok "$@"; then
    echo "The fonts fetched from $package do not match their pinned SHA-256 sums" >&2
    exit 1
  fi
}

# The game's two fonts.
fetch_fonts "@expo-google-fonts/rubik@0.4.2" \
  "Rubik_300Light.ttf|300Light/Rubik_300Light.ttf|0166a843b2704b797842abc712f1c2a00d3c2ea429ef86a6bf300b25f76cb6d3" \
  "Rubik_800ExtraBold.ttf|800ExtraBold/Rubik_800ExtraBold.ttf|6c78683c196bd5fd622ebb61df90899a601bc474a52acfb6394af47acd97a59a"

# Test-only variable fonts: the variable Rubik (wght axis) as WOFF2 subsets.
$tests || exit 0
fetch_fonts "@fontsource-variable/rubik@5.3.0" \
  "rubik-latin-wght-normal.woff2|files/rubik-latin-wght-normal.woff2|691cd1d9b4c0cdf31a1dcf04259c86f92c85e69f6622abab7964d81e36890691" \
  "rubik-latin-wght-italic.woff2|files/rubik-latin-wght-italic.woff2|4d9f552c4b0a7f02f231e56198d80aed8550bdfb7e7541260b2b20455b14fb88"
