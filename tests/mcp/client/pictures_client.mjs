// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of the pictures and editor families against the running program: a
// thumbnail and a contact sheet (decoded by ImageMagick), a render with an override that leaves
// the sidecar byte for byte, the RAW editor opened (one list_changed), its Exposure slider set by
// id, the editor closed, and the sidecar read back with exiftool.
// usage: node pictures_client.mjs <plovermark> <sdk folder> <photo folder>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadSdk, check, sleep, text, until as waitUntil } from './common.mjs';

const [plovermark, sdkDir, photoFolder] = process.argv.slice(2);
const { Client, StdioClientTransport, types } = loadSdk(sdkDir);
const { ToolListChangedNotificationSchema } = types;

const CEILING_MS = 120000;

const until = (what, probe) => waitUntil(what, probe, CEILING_MS);

// "identify -format" of an image item's bytes.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'pictures-e2e-'));
function identify(item, format) {
  check(item && item.type === 'image', 'an image item');
  const file = path.join(scratch, 'picture');
  fs.writeFileSync(file, Buffer.from(item.data, 'base64'));
  return execFileSync('identify', ['-format', format, file]).toString().trim();
}
const image = (result) => result.content.find((c) => c.type === 'image');

function sidecarOf(photo) {
  const stem = path.basename(photo, path.extname(photo)).toLowerCase();
  const dir = path.dirname(photo);
  const name = fs.readdirSync(dir).find((n) => n.toLowerCase() === stem + '.xmp');
  return name ? path.join(dir, name) : '';
}

async function main() {
  const client = new Client({ name: 'plovermark-pictures-e2e', version: '1.0.0' }, { capabilities: {} });
  let listChanged = 0;
  client.setNotificationHandler(ToolListChangedNotificationSchema, () => {
    listChanged += 1;
  });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (name, args = {}) => client.callTool({ name, arguments: args });
  const names = await until('the picture tools listed', async () => {
    const n = (await client.listTools()).tools.map((t) => t.name);
    return n.includes('thumbnail') && n.includes('editor_open') ? n : null;
  });
  check(!names.includes('editor_set'), 'editor_set is listed only while an editor is open');
  await until('the folder open', async () => text(await call('get_status')).startsWith('The folder open: ' + photoFolder + ' ('));

  const jpegs = fs.readdirSync(photoFolder).filter((n) => n.toLowerCase().endsWith('.jpg')).sort()
    .map((n) => path.join(photoFolder, n));
  const plain = jpegs.find((p) => !sidecarOf(p));
  const rated = jpegs.find((p) => sidecarOf(p));
  check(plain && rated, 'a JPEG with and one without a sidecar: ' + jpegs.join());

  let r = await call('thumbnail', { path: plain, size: 512, wait: true });
  check(!r.isError && text(r).startsWith('The grid\'s cached picture of ' + path.basename(plain) + ' (level 512, '), 'thumbnail: ' + text(r));
  check(identify(image(r), '%m') === 'JPEG', 'the thumbnail is a JPEG');
  check(Number(identify(image(r), '%w')) <= 512, 'never enlarged');

  r = await call('contact_sheet', { labels: true, format: 'png', columns: 4 });
  check(!r.isError && text(r).startsWith('A contact sheet of '), 'contact_sheet: ' + text(r));
  check(identify(image(r), '%m %w') === 'PNG ' + String(4 * 262 + 6), 'the sheet: ' + identify(image(r), '%m %w %h'));
  const tiles = JSON.parse(text(r, 2));
  check(tiles.length >= 4 && tiles.some((t) => t.path === plain), 'the tiles: ' + text(r, 2));

  const sidecar = sidecarOf(rated);
  const before = fs.readFileSync(sidecar);
  r = await call('render', { path: rated, long_edge: 256, develop_override: { slots: { Exposure: 1, Contrast: 20 } } });
  check(!r.isError && text(r).includes(' with the override — NOTHING was written: '), 'render: ' + text(r));
  check(identify(image(r), '%[fx:max(w,h)]') === '256', 'the render\'s long edge');
  check(fs.readFileSync(sidecar).equals(before), 'the sidecar is unchanged by the override');

  r = await call('editor_open', { path: plain });
  check(!r.isError && text(r) === 'Opened. The editor is open on ' + plain + '.', 'editor_open: ' + text(r));
  await until('list_changed after the editor opened', async () => listChanged >= 1);
  await until('the editor tools listed', async () => (await client.listTools()).tools.some((t) => t.name === 'editor_set'));
  const exposure = await until('the Exposure slider drawn', async () => {
    const ids = await call('editor_ids', { filter: 'editor.develop.basic' });
    const controls = ids.isError ? [] : JSON.parse(text(ids, 1));
    const slider = controls.find((c) => c.role === 'slider' && c.label === 'Exposure');
    return slider ? slider.id : null;
  });
  r = await call('editor_set', { id: exposure, value: 0.5 });
  check(!r.isError && text(r).endsWith(' → 0.5.'), 'editor_set: ' + text(r));
  r = await call('editor_set', { id: exposure, value: 5.1 });
  check(r.isError === true && text(r).endsWith(': 5.1 is outside -5…5'), 'editor_set 5.1: ' + text(r));
  r = await call('editor', { action: 'close' });
  check(!r.isError && text(r).startsWith('Saved and closed the editor on '), 'editor close: ' + text(r));
  await until('the exposure in the sidecar', async () => {
    const s = sidecarOf(plain);
    return s && execFileSync('exiftool', ['-s3', '-XMP-crs:Exposure2012', s]).toString().trim().replace(/^\+/, '') === '0.5';
  });
  r = await call('editor_state');
  check(r.isError === true, 'the editor is closed: ' + text(r));

  await client.close();
  fs.rmSync(scratch, { recursive: true, force: true });
  console.log('ok');
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
