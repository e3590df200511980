// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client: drives `plovermark --mcp-stdio` with the MCP TypeScript SDK, first with no
// instance running, then against mcp_test_host, then after the host has died.
// usage: node client.mjs <plovermark> <mcp_test_host> <sdk folder>
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';

const [plovermark, hostPath, sdkDir] = process.argv.slice(2);
const require = createRequire(path.join(sdkDir, 'package.json'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { ToolListChangedNotificationSchema, McpError } = require('@modelcontextprotocol/sdk/types.js');

// Ceiling for things that take a second or two (the bridge retries every 2 s).
const CEILING_MS = 30000;

function check(condition, what) {
  if (!condition) throw new Error('check failed: ' + what);
}

function withCeiling(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('timed out: ' + what)), CEILING_MS);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

let listChanged = 0;
let listChangedWaiters = [];
function nextListChanged() {
  const seen = listChanged;
  return new Promise((resolve) => listChangedWaiters.push({ seen, resolve }));
}

function startHost() {
  const host = spawn(hostPath, [], { stdio: ['pipe', 'pipe', 'inherit'], env: process.env });
  const lines = readline.createInterface({ input: host.stdout });
  const ready = new Promise((resolve, reject) => {
    lines.once('line', (line) => (line.startsWith('ready ') ? resolve() : reject(new Error('host said ' + line))));
    host.once('exit', (code) => reject(new Error('host exited with ' + code)));
  });
  return { host, ready };
}

async function expectRejection(promise, what) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a failure: ' + what);
}

async function main() {
  const client = new Client({ name: 'plovermark-e2e', version: '1.0.0' }, { capabilities: {} });
  client.setNotificationHandler(ToolListChangedNotificationSchema, () => {
    listChanged += 1;
    const waiting = listChangedWaiters;
    listChangedWaiters = [];
    for (const w of waiting) w.resolve();
  });
  const transport = new StdioClientTransport({
    command: plovermark,
    args: ['--mcp-stdio'],
    env: process.env,
    stderr: 'inherit',
  });

  // No instance: the bridge answers by itself.
  await withCeiling(client.connect(transport), 'initialize (offline)');
  check(client.getServerVersion().title === 'Plovermark (waiting for the app)', 'offline server title');
  check(client.getInstructions().startsWith('Plovermark is not running.'), 'offline instructions');
  let tools = await client.listTools();
  check(tools.tools.map((t) => t.name).join() === 'app_status', 'offline tools: ' + JSON.stringify(tools));
  let result = await client.callTool({ name: 'app_status', arguments: {} });
  check(result.isError === true && result.content[0].text.includes('not running'), 'offline call');

  // The instance starts: the bridge connects within its retry interval and says the tools changed.
  const changed = nextListChanged();
  let { host, ready } = startHost();
  await withCeiling(ready, 'host ready');
  await withCeiling(changed, 'list_changed after the host started');
  tools = await client.listTools();
  const names = tools.tools.map((t) => t.name);
  for (const n of ['echo', 'fail', 'slow', 'never', 'elsewhere'])
    check(names.includes(n), 'tool listed: ' + n + ' in ' + names.join());
  check(!names.includes('broken'), 'a catalogue row that is not JSON is not listed');
  const echoTool = tools.tools.find((t) => t.name === 'echo');
  check(echoTool.inputSchema.type === 'object' && echoTool.annotations.readOnlyHint === true, 'echo descriptor');
  const elsewhere = tools.tools.find((t) => t.name === 'elsewhere');
  check(elsewhere.description.startsWith('NOT AVAILABLE in Plovermark for Linux (the call answers isError): '),
        'unavailable description');

  result = await client.callTool({ name: 'echo', arguments: { text: 'hé' } });
  check(result.isError === false && result.content[0].text === 'hé', 'echo: ' + JSON.stringify(result));
  result = await client.callTool({ name: 'fail', arguments: {} });
  check(result.isError === true && result.content[0].text === 'fail: this tool always fails', 'fail');
  result = await client.callTool({ name: 'nosuch', arguments: {} });
  check(result.isError === true && result.content[0].text.startsWith('No tool named nosuch: '), 'unknown tool');
  result = await client.callTool({ name: 'slow', arguments: { seconds: 0.2 } });
  check(result.content[0].text === 'slow done after 0.2 s', 'slow');
  const pong = await client.ping();
  check(pong && Object.keys(pong).length === 0, 'ping');
  const resources = await client.listResources();
  check(Array.isArray(resources.resources) && resources.resources.length === 0, 'resources/list');

  // A cancelled call is never answered and the next call runs at once.
  const abort = new AbortController();
  const cancelled = client.callTool({ name: 'never', arguments: { timeout: 60 } }, undefined, { signal: abort.signal });
  setTimeout(() => abort.abort('the test cancels it'), 300);
  await expectRejection(cancelled, 'cancelled call');
  result = await withCeiling(client.callTool({ name: 'echo', arguments: { text: 'after' } }), 'call after cancel');
  check(result.content[0].text === 'after', 'call after cancel');

  // The instance dies with a call pending: -32000, then the tools change back to the offline list.
  const lost = nextListChanged();
  const pending = client.callTool({ name: 'never', arguments: { timeout: 60 } });
  await client.ping(); // answered at once: the pending call has reached the instance
  host.kill('SIGKILL');
  const error = await withCeiling(expectRejection(pending, 'call pending at death'), 'answer after death');
  check(error instanceof McpError && error.code === -32000 && error.message.includes('Plovermark quit before answering'),
        'error after death: ' + error);
  await withCeiling(lost, 'list_changed after death');
  tools = await client.listTools();
  check(tools.tools.map((t) => t.name).join() === 'app_status', 'offline again');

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
