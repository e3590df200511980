// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client against the running program: the develop family through
// `plovermark --mcp-stdio` with the MCP TypeScript SDK. The environment names the run's XDG
// folders, so the bridge finds the program's discovery file.
// usage: node develop_client.mjs <plovermark> <sdk folder> <photo folder>
import { createRequire } from 'node:module';
import path from 'node:path';

const [plovermark, sdkDir, photoFolder] = process.argv.slice(2);
const require = createRequire(path.join(sdkDir, 'package.json'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

// Ceiling for what the program does within a few seconds (a folder scan, the grid's store).
const CEILING_MS = 60000;

function check(condition, what) {
  if (!condition) throw new Error('check failed: ' + what);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const DEVELOP = ['describe_develop', 'get_develop', 'set_develop', 'reset_develop', 'auto_white_balance',
                 'copy_develop', 'paste_develop', 'presets', 'develop_history', 'masks', 'negative'];

async function main() {
  const client = new Client({ name: 'plovermark-develop-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  // The bridge may answer by itself for a moment while it reaches the program.
  const end = Date.now() + CEILING_MS;
  let names = [];
  for (;;) {
    names = (await client.listTools()).tools.map((t) => t.name);
    if (names.includes('get_status') || Date.now() > end) break;
    await sleep(300);
  }
  // The eleven develop tools, in their order, right after the sync family's last tool.
  const at = names.indexOf('catalog_entries');
  check(at >= 0, 'sync family listed: ' + names.join());
  check(JSON.stringify(names.slice(at + 1, at + 1 + DEVELOP.length)) === JSON.stringify(DEVELOP),
        'develop tools after sync: ' + names.join());

  await client.close();
  console.log('ok');
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(String(error && error.stack ? error.stack : error));
    process.exit(1);
  },
);
