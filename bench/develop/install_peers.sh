#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the two RAW developers bench_develop times ours against, from Debian, when missing.
# They are timing peers of the benchmark only: the program never needs them, and their list
# (scripts/packages/bench/develop-peers.list) is not among the lists scripts/setup.sh installs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list="$here/../../scripts/packages/bench/develop-peers.list"
command -v darktable-cli >/dev/null 2>&1 && command -v rawtherapee-cli >/dev/null 2>&1 && exit 0
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${wanted[@]}"
