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
