// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of press_keys in the running program, through `plovermark --mcp-stdio` with
// the MCP TypeScript SDK: each argument is one press_keys call, made in turn; the client prints
// "pressed <keys>" after each answer.
// usage: node keys_client.mjs <plovermark> <sdk folder> <keys>...
import { loadSdk, check, text, runMain } from './common.mjs';

const [plovermark, sdkDir, ...presses] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);

async function main() {
  const client = new Client({ name: 'plovermark-keys-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  for (const keys of presses) {
    const r = await client.callTool({ name: 'press_keys', arguments: { keys } });
    check(!r.isError, 'press_keys ' + keys + ': ' + text(r));
    console.log('pressed ' + keys);
  }
  await client.close();
  console.log('ok');
}

runMain(main);
