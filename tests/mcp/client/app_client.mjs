// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client against the running program: drives `plovermark --mcp-stdio` with the MCP
// TypeScript SDK through the core tools and a refused publish tool. The environment names the
// run's XDG folders, so the bridge finds the program's discovery file.
// usage: node app_client.mjs <plovermark> <sdk folder> <photo folder>
import path from 'node:path';
import { loadSdk, check, sleep, text, facts, runMain } from './common.mjs';

const [plovermark, sdkDir, photoFolder] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);

// Ceiling for what the program does within a few seconds (a folder scan, the grid's store).
const CEILING_MS = 60000;

// Calls the tool until the check holds on its answer; the last answer when the ceiling passed.
async function until(client, name, args, holds, what) {
  const end = Date.now() + CEILING_MS;
  for (;;) {
    const result = await client.callTool({ name, arguments: args });
    if (holds(result)) return result;
    if (Date.now() > end) throw new Error('timed out: ' + what + ': ' + JSON.stringify(result));
    await sleep(200);
  }
}

async function main() {
  const client = new Client({ name: 'plovermark-app-e2e', version: '1.0.0' }, { capabilities: {} });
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
  for (const n of ['get_status', 'describe_app', 'get_log', 'menu', 'press_keys', 'settings_get', 'settings_set',
                   'publish_web', 'cache_status'])
    check(names.includes(n), 'tool listed: ' + n + ' in ' + names.join());
  check(names.indexOf('settings_set') < names.indexOf('publish_web') &&
        names.indexOf('publish_window') < names.indexOf('sync_status'), 'catalogue order: ' + names.join());

  const status = await until(client, 'get_status', {}, (r) => text(r).startsWith('The folder open: ' + photoFolder + ' ('),
                             'the folder open');
  const before = facts(status).selection.primary || '';

  let result = await client.callTool({ name: 'settings_set', arguments: { key: 'thumbnailSize', value: 300 } });
  check(!result.isError, 'settings_set: ' + text(result));
  await until(client, 'settings_get', { key: 'thumbnailSize' }, (r) => !r.isError && r.content.length > 1 && facts(r).value === 300,
              'thumbnailSize stored');

  result = await client.callTool({ name: 'menu', arguments: { list: true } });
  check(!result.isError && text(result).startsWith('The menu bar ('), 'menu list: ' + text(result));
  check(facts(result).some((row) => row.path === 'Transform>Rotate Clockwise'), 'menu rows');

  result = await client.callTool({ name: 'publish_web', arguments: { action: 'publish' } });
  check(result.isError === true && text(result).includes('not available in Plovermark for Linux'), 'publish refused: ' + text(result));

  result = await client.callTool({ name: 'press_keys', arguments: { keys: 'right' } });
  check(!result.isError && text(result) === 'Pressed right.', 'press_keys: ' + text(result));
  await until(client, 'get_status', {}, (r) => (facts(r).selection.primary || '') !== before, 'the selection moved');

  result = await client.callTool({ name: 'get_log', arguments: { pattern: 'MCP: press_keys right' } });
  check(!result.isError && text(result).includes('[app] MCP: press_keys right'), 'get_log: ' + text(result));

  await client.close();
  console.log('ok');
}

runMain(main);
