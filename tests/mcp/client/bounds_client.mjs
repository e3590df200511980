// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of calls kept bounded, cancellable and JSON-RPC as the transport says,
// through `plovermark --mcp-stdio`: with the MCP TypeScript SDK, a 40,000-point curve and a 5 MB
// search text are refused while a second request is answered, and a convert cancelled while it
// writes leaves no file made after the cancel and no part file; with raw lines, a batch, a message
// without "jsonrpc":"2.0" and an object id get -32600, and a request sent just before the input
// ends is answered whole.
// usage: node bounds_client.mjs <plovermark> <sdk folder> <photo folder> <a photo> <destination folder>
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { loadSdk, check, until, text, runMain } from './common.mjs';

const [plovermark, sdkDir, photoFolder, photo, destination] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);
const CEILING_MS = 60000;

// Every line plovermark --mcp-stdio writes for the given input lines, the input ending after them.
function rawExchange(lines) {
  return new Promise((resolve, reject) => {
    const bridge = spawn(plovermark, ['--mcp-stdio'], { env: process.env, stdio: ['pipe', 'pipe', 'inherit'] });
    let output = '';
    bridge.stdout.on('data', (chunk) => (output += chunk.toString()));
    bridge.on('error', reject);
    bridge.on('close', (code) => resolve({ code, output }));
    bridge.stdin.end(lines.map((l) => l + '\n').join(''));
  });
}

async function main() {
  const client = new Client({ name: 'plovermark-bounds-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (name, args = {}, options = {}) =>
    client.callTool({ name, arguments: args }, undefined, { timeout: CEILING_MS, ...options });
  await until('the tools listed', async () => (await client.listTools()).tools.some((t) => t.name === 'set_develop'));

  // Outsized arguments are refused naming their limit, and a request beside them is answered.
  const points = Array.from({ length: 40000 }, (_, i) => [i / 40000, 0.5]);
  const rows = [
    ['set_develop', { paths: [photo], curves: { master: points } }, 'a curve has at most 1024'],
    ['search', { text: 'x'.repeat(5 << 20) }, 'text has 5242880 bytes, at most 4096'],
  ];
  for (const [tool, args, refusal] of rows) {
    const [refused, status] = await Promise.all([call(tool, args), call('get_status')]);
    check(refused.isError && text(refused).includes(refusal), tool + ': ' + text(refused).slice(0, 300));
    check(!status.isError && text(status).startsWith('The folder open: '), 'get_status beside ' + tool);
  }
  check(!fs.existsSync(photo.replace(/\.[^.]+$/, '.xmp')), 'nothing written for the refused curve');

  // A convert cancelled once its first file is being written starts nothing after the cancel (a
  // file whose part file was there at the cancel may still take its name).
  const photos = fs.readdirSync(photoFolder).filter((n) => n.endsWith('.jpg')).map((n) => photoFolder + '/' + n);
  const abort = new AbortController();
  const converting = call('convert', { paths: photos, format: 'tiff', destination }, { signal: abort.signal }).then(
    () => 'answered',
    () => 'cancelled');
  await until('a file being written', async () => fs.readdirSync(destination).length > 0, CEILING_MS);
  abort.abort();
  const atCancel = new Set(fs.readdirSync(destination));
  check((await converting) === 'cancelled', 'the convert call cancelled');
  await until('the convert run ended', async () => {
    const r = await call('get_log', { pattern: 'convert \\(MCP\\): (stopped when asked|\\d+ file\\(s\\) written)' });
    return !r.isError && text(r).includes('convert (MCP): ');
  });
  const after = fs.readdirSync(destination).filter((n) => !n.endsWith('.xmp'));
  const partsAtCancel = [...atCancel].filter((n) => n.startsWith('.') && n.includes('.plovermark-part-')).length;
  const namedAfter = after.filter((n) => !atCancel.has(n));
  check(namedAfter.length <= partsAtCancel, namedAfter.join() + ' started after the cancel');
  for (const name of after) check(name.endsWith('.tif'), name + ' is left over');
  check(after.length < photos.length, 'the convert stopped: ' + after.join());

  // Raw lines: the transport's rules, and a last request answered whole as the input ends (asked
  // while nothing else runs: the bridge waits a bounded time for what it owes).
  const { code, output } = await rawExchange([
    '[{"jsonrpc":"2.0","id":1,"method":"ping"}]',
    '{"id":2,"method":"ping"}',
    '{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}',
    '{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_status","arguments":{}}}',
  ]);
  check(code === 0, 'the bridge ends with 0, not ' + code);
  check(output.endsWith('\n'), 'no cut line at the end: ' + output.slice(-200));
  const answers = output.trim().split('\n').map((l) => JSON.parse(l));
  const byId = (id) => answers.find((a) => JSON.stringify(a.id) === JSON.stringify(id) && a.error);
  check(answers.filter((a) => a.error && a.error.code === -32600 && a.id === null).length === 2,
        'batch and object id: ' + output.slice(0, 600));
  check(byId(2) && byId(2).error.code === -32600, 'no "jsonrpc": ' + output.slice(0, 600));
  const status = answers.find((a) => a.id === 4);
  check(status && status.result && text(status.result).startsWith('The folder open: '), 'the last request answered');

  // A convert left running as this client closes: the close cancels it, and the program is then
  // ended (TERM) while its run winds down.
  const again = destination + '-again';
  fs.mkdirSync(again);
  call('convert', { paths: photos, format: 'tiff', destination: again }).catch(() => {});
  await until('a file being written again', async () => fs.readdirSync(again).length > 0, CEILING_MS);
  await client.close();
  console.log('ok');
}

runMain(main);
