// SPDX-License-Identifier: GPL-3.0-or-later
// What every end-to-end MCP client here shares: the SDK from its folder, checks, waits and the
// readers of a tool's answer.
import { createRequire } from 'node:module';
import path from 'node:path';

// The SDK's client, its stdio transport and its message types, from the folder setup.sh installs.
export function loadSdk(sdkDir) {
  const require = createRequire(path.join(sdkDir, 'package.json'));
  return {
    Client: require('@modelcontextprotocol/sdk/client/index.js').Client,
    StdioClientTransport: require('@modelcontextprotocol/sdk/client/stdio.js').StdioClientTransport,
    types: require('@modelcontextprotocol/sdk/types.js'),
  };
}

export function check(condition, what) {
  if (!condition) throw new Error('check failed: ' + what);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The text of an answer's content item i ('' when it has none), and that text read as JSON.
export const text = (result, i = 0) => (result.content[i] && result.content[i].text) || '';
export const facts = (result, i = 1) => JSON.parse(text(result, i));

// Asks probe every 200 ms until it gives a true value, which is returned; throws after ceilingMs.
export async function until(what, probe, ceilingMs = 60000) {
  const end = Date.now() + ceilingMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out: ' + what);
    await sleep(200);
  }
}

// The sidecar beside a photo: its name with the extension replaced by ".xmp".
export const sidecarOf = (photo) =>
  path.join(path.dirname(photo), path.basename(photo, path.extname(photo)) + '.xmp');

// Runs a client's main: exit status 0 when it ends, 1 with the error's stack when it throws.
export function runMain(main) {
  main().then(
    () => process.exit(0),
    (error) => {
      console.error(String(error && error.stack ? error.stack : error));
      process.exit(1);
    },
  );
}
