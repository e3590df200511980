#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the MCP TypeScript SDK that the end-to-end MCP test drives, pinned by
# tests/mcp/client/package-lock.json, into a folder outside the sources
# (PM_MCP_SDK_DIR, default /opt/plovermark-dev/mcp-sdk). The tests never fetch it themselves.
set -euo pipefail
root=$1
dest=${PM_MCP_SDK_DIR:-/opt/plovermark-dev/mcp-sdk}
src="$root/tests/mcp/client"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "setup: node or npm not found; installing Debian's nodejs and npm" >&2
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends nodejs npm
fi

# Up to date when the installed lock file is the committed one.
if [ -f "$dest/package-lock.json" ] && cmp -s "$dest/package-lock.json" "$src/package-lock.json" \
   && [ -d "$dest/node_modules/@modelcontextprotocol/sdk" ]; then
  exit 0
fi

"${sudo_cmd[@]}" mkdir -p "$dest"
"${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$dest"
cp "$src/package.json" "$src/package-lock.json" "$dest/"
(cd "$dest" && npm ci --ignore-scripts --no-audit --no-fund --silent)
echo "setup: MCP SDK installed in $dest"
