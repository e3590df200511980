#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fetches the Nunito Sans font files (SIL Open Font License) from the npm registry into
# third_party_fetched/nunito-sans, once. Without them the stage falls back to Inter.
set -euo pipefail
root=$1
dest="$root/third_party_fetched/nunito-sans"
version=0.4.2
if [ -f "$dest/NunitoSans_400Regular.ttf" ] && [ -f "$dest/NunitoSans_800ExtraBold.ttf" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: npm not found; installing Debian's nodejs and npm" >&2
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends nodejs npm || true
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if (cd "$work" && npm pack --silent "@expo-google-fonts/nunito-sans@$version" >/dev/null 2>&1); then
  mkdir -p "$dest"
  tar -xzf "$work"/expo-google-fonts-nunito-sans-$version.tgz -C "$work"
  cp "$work/package/400Regular/NunitoSans_400Regular.ttf" "$work/package/800ExtraBold/NunitoSans_800ExtraBold.ttf" \
     "$work/package/LICENSE_FONT" "$dest/"
  echo "setup: Nunito Sans $version fetched"
else
  echo "setup: could not fetch Nunito Sans $version; the stage will use Inter alone" >&2
fi
