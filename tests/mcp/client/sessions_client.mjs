// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of a client's work ending with the client and of ids that stay a client's
// own, through `plovermark --mcp-stdio` with the MCP TypeScript SDK: a client closed while its
// convert writes leaves no file written after its close and no part file, and the next client is
// answered; a request under an id still in flight is refused with -32600 and changes nothing.
// usage: node sessions_client.mjs <plovermark> <sdk folder> <photo folder> <a folder in it for the
//        first conversion> <another for the second> <photos...>
import fs from 'node:fs';
import { loadSdk, check, until, text, sidecarOf, runMain } from './common.mjs';

const [plovermark, sdkDir, photoFolder, converted, again, ...photos] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);
const CEILING_MS = 120000;

async function connect(name) {
  const client = new Client({ name, version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (tool, args = {}) => client.callTool({ name: tool, arguments: args }, undefined, { timeout: CEILING_MS });
  return { client, transport, call };
}

// The finished TIFFs (a part file being written has a hidden name), and the hidden files.
const tiffs = (folder) => fs.readdirSync(folder).filter((n) => n.endsWith('.tif') && !n.startsWith('.')).sort();
const hidden = (folder) => fs.readdirSync(folder).filter((n) => n.startsWith('.'));

async function main() {
  const first = await connect('plovermark-sessions-first');
  await until('the photo tools listed', async () => (await first.client.listTools()).tools.some((t) => t.name === 'convert'));
  await until('the photo folder open', async () => {
    const r = await first.call('get_status');
    return !r.isError && text(r).includes(photoFolder);
  });

  // The first client closes once its conversion has written a file.
  const converting = first.call('convert', { paths: photos, format: 'tiff', destination: converted })
    .then(() => 'answered', () => 'closed');
  await until('the first TIFF written', async () => tiffs(converted).length > 0, CEILING_MS);
  await first.client.close();
  check((await converting) === 'closed', 'the closed client had no answer');

  // The next client is answered. Calls run one at a time, so by then the conversion is over: no
  // file takes its name after this.
  const next = await connect('plovermark-sessions-next');
  let r = await next.call('get_status');
  check(!r.isError && text(r).includes(photoFolder), 'the next client answered: ' + text(r));
  const atClose = tiffs(converted);
  const ended = await until('the conversion run ended', async () => {
    const log = await next.call('get_log', { pattern: 'convert \\(MCP\\): stopped when asked|cancelled convert' });
    const t = text(log);
    return t.includes('stopped when asked') && t;
  });
  check(ended.includes('cancelled convert'), 'the close cancelled the call: ' + ended);
  check(JSON.stringify(tiffs(converted)) === JSON.stringify(atClose),
        'written after the close: ' + tiffs(converted).filter((n) => !atClose.includes(n)).join());
  check(atClose.length < photos.length, 'the conversion went on to the end: ' + atClose.join());
  check(hidden(converted).length === 0, 'part files left: ' + hidden(converted).join());
  console.log(atClose.length + ' of ' + photos.length + ' converted before the close');

  // A second request under an id still in flight: refused, and the photo it names keeps no rating.
  const raw = [];
  const sdkReceives = next.transport.onmessage;
  next.transport.onmessage = (message, extra) => {
    if (message && message.id === 'twice') raw.push(message);
    else sdkReceives(message, extra);
  };
  const request = (name, args) =>
    next.transport.send({ jsonrpc: '2.0', id: 'twice', method: 'tools/call', params: { name, arguments: args } });
  await request('convert', { paths: photos, format: 'tiff', destination: again });
  await request('set_rating', { paths: [photos[0]], rating: 4 });
  const refusal = await until('the refusal', async () => raw[0]);
  check(refusal.error && refusal.error.code === -32600 && refusal.error.message.includes('still in flight'),
        'the second request under the id: ' + JSON.stringify(refusal));
  await next.transport.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'twice' } });
  r = await next.call('photo_info', { path: photos[0], detail: 'xmp' });
  check(!r.isError && !fs.existsSync(sidecarOf(photos[0])), 'nothing rated: ' + text(r));
  check(raw.length === 1, 'one answer under the id: ' + JSON.stringify(raw).slice(0, 300));
  await next.client.close();
  console.log('ok');
}

runMain(main);
