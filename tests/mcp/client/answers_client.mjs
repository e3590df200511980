// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of tools doing what their descriptions say, through `plovermark
// --mcp-stdio` with the MCP TypeScript SDK: a small photo's thumbnail and contact sheet tile
// decoded directly, a render at the width asked for (a landscape and a portrait), set_develop
// marking the photo edited, a
// list read at once after a sort change, fractions refused where an integer is asked for,
// set_develop refusing a field it does not know, and the automatic white balance of an open RAW.
// usage: node answers_client.mjs <plovermark> <sdk folder> <photo folder> <a small photo>
//        <a second small photo> <a 4400 x 2900 photo> <a DNG> <a 2056 x 3088 photo>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadSdk, check, until, text, facts, sidecarOf } from './common.mjs';

const [plovermark, sdkDir, photoFolder, small, edited, big, raw, portrait] = process.argv.slice(2);
const PHOTOS = 5;
const { Client, StdioClientTransport } = loadSdk(sdkDir);
const CEILING_MS = 60000;

// identify's "WIDTHxHEIGHT" of an answer's picture.
function pictureSize(result) {
  const item = result.content.find((c) => c.type === 'image');
  check(item, 'a picture in ' + JSON.stringify(result).slice(0, 300));
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'answer')), 'picture');
  fs.writeFileSync(file, Buffer.from(item.data, 'base64'));
  return execFileSync('identify', ['-format', '%wx%h', file]).toString().trim();
}

async function main() {
  const client = new Client({ name: 'plovermark-answers-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (name, args = {}) => client.callTool({ name, arguments: args }, undefined, { timeout: CEILING_MS });
  await until('photo tools listed', async () => (await client.listTools()).tools.some((t) => t.name === 'set_rating'));
  await until('the photos listed', async () => {
    const r = await call('list_items', { kind: 'photos' });
    return !r.isError && facts(r).total === PHOTOS;
  });

  // A photo below the cache's size threshold is decoded directly, by thumbnail and contact_sheet.
  let r = await call('cache_status', { path: small });
  check(!r.isError && facts(r).photo.belowThreshold === true, 'cache_status: ' + text(r) + text(r, 1));
  r = await call('thumbnail', { path: small, wait: true, width: 256 });
  check(!r.isError && pictureSize(r) === '96x64', 'thumbnail of a small photo: ' + text(r));
  r = await call('contact_sheet', { paths: [small] });
  check(!r.isError && !text(r).includes('grey'), 'contact_sheet of a small photo: ' + text(r));

  // render takes the width its schema allows, and makes the picture that wide whichever way the
  // photo stands; a photo narrower than asked is not enlarged.
  for (const [photo, width, answered] of [[big, 2048, 2048], [big, 4096, 4096], [portrait, 1024, 1024],
    [portrait, 4096, 2056]]) {
    r = await call('render', { path: photo, width });
    const [w, h] = pictureSize(r).split('x').map(Number);
    const upright = photo === portrait ? Math.abs(h - Math.round((w * 3088) / 2056)) <= 2 : h < w;
    check(!r.isError && w === answered && upright,
          'render ' + path.basename(photo) + ' width ' + width + ': ' + w + 'x' + h + ' ' + text(r));
  }

  // Integers refuse fractions; set_develop refuses a field it does not know, by name.
  r = await call('set_rating', { paths: [small], rating: 3.5 });
  check(r.isError && text(r).includes('`rating` is a whole number, not 3.5'), 'rating 3.5: ' + text(r));
  r = await call('set_develop', { paths: [small], bogus_field: 1 });
  check(r.isError && text(r).includes('bogus_field'), 'bogus_field: ' + text(r));
  check(!fs.existsSync(sidecarOf(small)), 'nothing written for the refused calls');

  // set_develop marks the photo edited, as the grid and list_items see it, also when the photo has
  // a sidecar already (here its rating's).
  r = await call('set_rating', { paths: [edited], rating: 2 });
  check(!r.isError, 'set_rating: ' + text(r));
  r = await call('set_develop', { paths: [edited], straighten: 2 });
  check(!r.isError, 'set_develop: ' + text(r));
  check(fs.readFileSync(sidecarOf(edited)).toString().includes('HasSettings'), 'crs:HasSettings written');
  r = await call('list_items', { kind: 'photos' });
  const item = facts(r).items.find((i) => i.path === edited);
  check(item && item.edited === true, 'list_items edited: ' + text(r, 1));
  // Edited, it is no longer below the threshold: the cache makes its picture.
  r = await call('thumbnail', { path: edited, wait: true, width: 256 });
  check(!r.isError && pictureSize(r) === '96x64', 'thumbnail after set_develop: ' + text(r));

  // A read right after a write sees it.
  for (const ascending of [false, true]) {
    r = await call('set_view', { sort_key: 'name', ascending });
    check(!r.isError, 'set_view: ' + text(r));
    r = await call('list_items', { kind: 'photos' });
    const names = facts(r).items.map((i) => i.name);
    const sorted = [...names].sort();
    if (!ascending) sorted.reverse();
    check(JSON.stringify(names) === JSON.stringify(sorted), 'order after set_view ascending=' + ascending + ': ' + names);
  }
  // The same after a filter: ticked, and cleared.
  const dngRow = await until('the File Type row of the DNG', async () => {
    const groups = facts(await call('filters', { list: true }));
    const types = groups.find((g) => g.id === 'fileType');
    const row = types && types.rows.find((w) => /dng/i.test(w.name));
    return row && row.name;
  });
  r = await call('filters', { group: 'fileType', value: dngRow });
  check(!r.isError, 'filters: ' + text(r));
  r = await call('list_items', { kind: 'photos' });
  check(facts(r).items.length === 1 && facts(r).items[0].path === raw, 'list_items after the filter: ' + text(r));
  r = await call('filters', { clear: true });
  check(!r.isError, 'filters clear: ' + text(r));
  r = await call('list_items', { kind: 'photos' });
  check(facts(r).items.length === PHOTOS, 'list_items after clearing the filter: ' + text(r));

  // The editor's automatic white balance measures an open RAW.
  r = await call('editor_open', { path: raw });
  check(!r.isError, 'editor_open: ' + text(r));
  const started = Date.now();
  r = await call('auto_white_balance', { path: raw });
  check(!r.isError, 'auto_white_balance: ' + text(r) + ' after ' + (Date.now() - started) + ' ms');
  console.log('auto_white_balance answered in ' + (Date.now() - started) + ' ms');
  await client.close();
  console.log('ok');
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
