#!/usr/bin/env bash
# Installs what Murkmere needs on Debian 12 and fetches the two fonts.
# Idempotent: packages already installed and fonts already cached are kept.
#
# The Debian packages are listed in scripts/deps/*.txt (one per line, '#'
# starts a comment). The fonts come from the npm package
# @expo-google-fonts/rubik and are checked against pinned SHA-256 sums.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# Debian packages: apt-get update once, and only when something is missing.
mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$root"/scripts/deps/*.txt | tr -d ' ' | sort -u)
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
font_version="0.4.2"
declare -A font_sums=(
  [Rubik_300Light.ttf]="0166a843b2704b797842abc712f1c2a00d3c2ea429ef86a6bf300b25f76cb6d3"
  [Rubik_800ExtraBold.ttf]="6c78683c196bd5fd622ebb61df90899a601bc474a52acfb6394af47acd97a59a"
)
declare -A font_paths=(
  [Rubik_300Light.ttf]="300Light/Rubik_300Light.ttf"
  [Rubik_800ExtraBold.ttf]="800ExtraBold/Rubik_800ExtraBold.ttf"
)
fonts_ok() {
  for name in "${!font_sums[@]}"; do
    [ -f "$font_dir/$name" ] || return 1
    echo "${font_sums[$name]}  $font_dir/$name" | sha256sum --quiet -c - >/dev/null 2>&1 || return 1
  done
}
if ! fonts_ok; then
  echo "Fetching @expo-google-fonts/rubik@$font_version"
  mkdir -p "$font_dir"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "@expo-google-fonts/rubik@$font_version" >/dev/null)
  tar -xzf "$work"/*.tgz -C "$work"
  for name in "${!font_paths[@]}"; do
    cp "$work/package/${font_paths[$name]}" "$font_dir/$name"
  done
  if ! fonts_ok; then
    echo "The fetched fonts do not match their pinned SHA-256 sums" >&2
    exit 1
  fi
fi

# Test-only variable fonts: the variable Rubik (wght axis) as WOFF2 subsets
# from the npm package @fontsource-variable/rubik, checked the same way.
test_font_version="5.3.0"
declare -A test_font_sums=(
  [rubik-latin-wght-normal.woff2]="691cd1d9b4c0cdf31a1dcf04259c86f92c85e69f6622abab7964d81e36890691"
  [rubik-latin-wght-italic.woff2]="4d9f552c4b0a7f02f231e56198d80aed8550bdfb7e7541260b2b20455b14fb88"
)
test_fonts_ok() {
  for name in "${!test_font_sums[@]}"; do
    [ -f "$font_dir/$name" ] || return 1
    echo "${test_font_sums[$name]}  $font_dir/$name" | sha256sum --quiet -c - >/dev/null 2>&1 || return 1
  done
}
if ! test_fonts_ok; then
  echo "Fetching @fontsource-variable/rubik@$test_font_version"
  mkdir -p "$font_dir"
  test_work=$(mktemp -d)
  trap 'rm -rf "${work:-}" "$test_work"' EXIT
  (cd "$test_work" && npm pack --silent "@fontsource-variable/rubik@$test_font_version" >/dev/null)
  tar -xzf "$test_work"/*.tgz -C "$test_work"
  for name in "${!test_font_sums[@]}"; do
    cp "$test_work/package/files/$name" "$font_dir/$name"
  done
  if ! test_fonts_ok; then
    echo "The fetched test fonts do not match their pinned SHA-256 sums" >&2
    exit 1
  fi
fi
