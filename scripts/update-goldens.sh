#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the golden images on purpose: runs the drawing tests (label "gui") and the develop
# goldens (label "golden") with PM_UPDATE_GOLDENS=1, which makes them write their output over
# tests/data/golden/.
# Look at every changed PNG before committing it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export PM_UPDATE_GOLDENS=1
scripts/test.sh -L "gui|golden" "$@"
git status --short -- tests/data/golden || true
