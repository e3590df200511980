#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the two RAW developers bench_develop times ours against, from Debian, when missing.
# They are timing peers of the benchmark only: the program never needs them.
set -euo pipefail
missing=()
command -v darktable-cli >/dev/null 2>&1 || missing+=(darktable)
command -v rawtherapee-cli >/dev/null 2>&1 || missing+=(rawtherapee)
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
