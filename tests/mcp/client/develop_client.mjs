// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client against the running program: the develop family through
// `plovermark --mcp-stdio` with the MCP TypeScript SDK — the tools listed after the sync family,
// the catalogue, set_develop on the selected JPEG (exiftool reads it back, the browser's undo
// restores the sidecar), get_develop and the sidecar resource, a preset saved and applied onto a
// second photo, and reset_develop. The environment names the run's XDG folders, so the bridge
// finds the program's discovery file.
// usage: node develop_client.mjs <plovermark> <sdk folder> <photo folder>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { loadSdk, check, sleep, text, facts, until as waitUntil, sidecarOf, runMain } from './common.mjs';

const [plovermark, sdkDir, photoFolder] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);

// Ceiling for what the program does within a few seconds (a folder scan, the grid's store).
const CEILING_MS = 60000;

const until = (what, probe) => waitUntil(what, probe, CEILING_MS);

const readOrNull = (file) => (fs.existsSync(file) ? fs.readFileSync(file) : null);
const crs = (photo, tag) =>
  fs.existsSync(sidecarOf(photo)) ? execFileSync('exiftool', ['-s3', '-XMP-crs:' + tag, sidecarOf(photo)]).toString().trim() : '';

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

  const call = (name, args = {}) => client.callTool({ name, arguments: args });

  let r = await call('describe_develop', { section: 'slots' });
  check(!r.isError && facts(r).slots.length === 101 && facts(r).slots[0].crs === 'crs:Exposure2012',
        'describe_develop slots: ' + text(r).slice(0, 200));

  // set_develop on the selected JPEG: the selection note first, exiftool reads the value.
  await until('the folder open', async () => text(await call('get_status')).startsWith('The folder open: ' + photoFolder + ' ('));
  const photo = path.join(photoFolder, 'plain.jpg');
  const second = path.join(photoFolder, 'developed.jpg');
  await until('the photo selected', async () => {
    const s = await call('set_selection', { paths: [photo] });
    return !s.isError && (facts(await call('get_status')).selection.primary || '') === photo;
  });
  const before = readOrNull(sidecarOf(photo));
  r = await call('set_develop', { slots: { Exposure2012: 0.5 } });
  check(!r.isError, 'set_develop: ' + text(r));
  check(text(r) === 'No path given: used the selected photo ' + photo + '.', 'the selection note: ' + text(r));
  check(text(r, 1).startsWith('Develop changed on 1 photo (plain.jpg)'), 'set_develop text: ' + text(r, 1));
  check(crs(photo, 'Exposure2012') === '0.5', 'exiftool Exposure2012: ' + crs(photo, 'Exposure2012'));
  r = await call('get_develop', { path: photo });
  check(!r.isError && facts(r).slotsOffRest['crs:Exposure2012'] === 0.5, 'get_develop: ' + text(r, 1));

  // The sidecar as a resource: its heading, then its text as on disk.
  const uri = 'plovermark://photo/' + encodeURIComponent(photo) + '/xmp';
  const resource = await client.readResource({ uri });
  check(resource.contents[0].text === 'The sidecar of plain.jpg:', 'xmp heading: ' + resource.contents[0].text);
  check(resource.contents[1].text === fs.readFileSync(sidecarOf(photo)).toString(), 'xmp text as on disk');

  // The browser's undo restores the sidecar.
  r = await until('the undo', async () => {
    const u = await call('undo');
    return u.isError ? null : u;
  });
  check(text(r).startsWith('Undone: «Exposure2012»'), 'undo: ' + text(r));
  await until('the sidecar restored', async () => {
    const now = readOrNull(sidecarOf(photo));
    return before === null ? now === null || crs(photo, 'Exposure2012') !== '0.5' : now !== null && now.equals(before);
  });

  // A preset saved from the photo and applied onto a second one.
  r = await call('set_develop', { path: photo, slots: { Exposure2012: 0.75 } });
  check(!r.isError, 'set_develop again: ' + text(r));
  r = await call('presets', { save: 'E2E Bright', from: photo, replace: true });
  check(!r.isError && text(r).startsWith('Saved the preset "E2E Bright" from plain.jpg ('), 'presets save: ' + text(r));
  r = await call('presets', { apply: 'E2E Bright', paths: [second] });
  check(!r.isError && text(r) === 'Applied the preset "E2E Bright" to 1 of 1 photo (one undo step in the browser).',
        'presets apply: ' + text(r));
  check(crs(second, 'Exposure2012') === '0.75', 'preset applied: ' + crs(second, 'Exposure2012'));

  // Back to rest.
  r = await call('reset_develop', { paths: [photo, second] });
  check(!r.isError && text(r).startsWith('Reset the develop of 2 photos (plain.jpg, developed.jpg)'), 'reset: ' + text(r));
  r = await call('get_develop', { path: photo });
  check(!r.isError && Object.keys(facts(r).slotsOffRest).length === 0, 'at rest: ' + text(r, 1));

  await client.close();
  console.log('ok');
}

runMain(main);
