#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fetches ONNX Runtime's CPU library (MIT licence), libonnxruntime.so.1, from the npm package
# onnxruntime-node into third_party_fetched/onnxruntime, once; the build copies it beside the
# program, which loads it at run time for the on-device AI. The file must have the digest below:
# a different one is deleted and the setup fails.
set -euo pipefail
root=$1
dest="$root/third_party_fetched/onnxruntime"
version=1.31.1
sha256=f19a4da48c4c65e0cdccff82354482f657fa91a3455b66174195b94ca55b0e6f
library="$dest/libonnxruntime.so.1"

digest_ok() { [ -f "$library" ] && [ "$(sha256sum "$library" | cut -d' ' -f1)" = "$sha256" ]; }

if digest_ok; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: npm not found; installing Debian's nodejs and npm" >&2
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends nodejs npm
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "onnxruntime-node@$version" >/dev/null)
tar -xzf "$work/onnxruntime-node-$version.tgz" -C "$work" package/bin/napi-v6/linux/x64/libonnxruntime.so.1
mkdir -p "$dest"
cp "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$library"
if ! digest_ok; then
  rm -f "$library"
  echo "setup: libonnxruntime.so.1 of onnxruntime-node $version does not have the expected SHA-256 $sha256: deleted" >&2
  exit 1
fi
echo "setup: ONNX Runtime $version fetched"
