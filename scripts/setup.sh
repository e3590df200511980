#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package the build and the tests need. Idempotent: only
# missing packages are installed, and apt-get update runs only when something is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Package lists live in scripts/packages/*.list, one package per line, '#' comments.
mapfile -t wanted < <(cat "$here"/packages/*.list | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all ${#wanted[@]} packages present"
fi

# Locales the tests switch to (number formatting must not follow them).
need_locale() { locale -a 2>/dev/null | grep -qi "^$1\$"; }
gen=0
for loc in de_DE.utf8 fr_FR.utf8 en_US.utf8; do
  if ! need_locale "$loc"; then
    base=${loc%.utf8}
    if ! grep -q "^$base.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$base.UTF-8 UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    gen=1
  fi
done
if [ $gen -eq 1 ]; then "${sudo_cmd[@]}" locale-gen >/dev/null; fi

# Extra setup steps of individual areas (fonts fetched from npm, node modules, ...).
for step in "$here"/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step" "$root"
done
