// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of the view and viewer tools against the running program: the view
// options, a rating given with a key and undone (the sidecar read back with exiftool), the
// full-screen viewer, the Filter section, the sidebar and the Settings window.
// usage: node view_client.mjs <plovermark> <sdk folder> <photo folder>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { loadSdk, check, sleep, text, facts, until as waitUntil } from './common.mjs';

const [plovermark, sdkDir, photoFolder] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);

const CEILING_MS = 60000;

const until = (what, probe) => waitUntil(what, probe, CEILING_MS);

// The rating exiftool reads from the photo's sidecar; '' without a sidecar or a rating.
function sidecarRating(photo) {
  const stem = path.basename(photo, path.extname(photo)).toLowerCase();
  const dir = path.dirname(photo);
  const sidecar = fs.readdirSync(dir).find((n) => n.toLowerCase() === stem + '.xmp');
  if (!sidecar) return '';
  return execFileSync('exiftool', ['-s3', '-XMP:Rating', path.join(dir, sidecar)]).toString().trim();
}

async function main() {
  const client = new Client({ name: 'plovermark-view-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const names = await until('the view tools listed', async () => {
    const n = (await client.listTools()).tools.map((t) => t.name);
    return n.includes('set_view') && n.includes('viewer') ? n : null;
  });
  check(names.indexOf('set_view') < names.indexOf('open_node') && names.indexOf('open_node') < names.indexOf('viewer'),
        'catalogue order: ' + names.join());
  const call = (name, args = {}) => client.callTool({ name, arguments: args });

  await until('the folder open', async () => text(await call('get_status')).startsWith('The folder open: ' + photoFolder + ' ('));

  let r = await call('set_view', { sort_key: 'name', ascending: false });
  check(!r.isError && text(r) === 'Changed sort_key, ascending. The view now:', 'set_view: ' + text(r));
  check(facts(r).sort.key === 'name' && facts(r).sort.ascending === false, 'sort: ' + text(r, 1));

  r = await call('press_keys', { keys: 'right' });
  check(!r.isError, 'press_keys: ' + text(r));
  const photo = await until('a photo selected', async () => facts(await call('get_status')).selection.primary || null);
  check(sidecarRating(photo) === '', 'no rating before: ' + photo);

  // A rating given through the grid, then undone and redone.
  r = await call('press_keys', { keys: '3' });
  check(!r.isError, 'press_keys 3: ' + text(r));
  await until('the rating written', async () => sidecarRating(photo) === '3');
  r = await until('the undo', async () => {
    const u = await call('undo');
    return u.isError ? null : u;
  });
  check(text(r).startsWith('Undone: «'), 'undo: ' + text(r));
  await until('the rating undone', async () => sidecarRating(photo) !== '3');
  r = await call('redo');
  check(!r.isError && text(r).startsWith('Redone: «'), 'redo: ' + text(r));
  await until('the rating redone', async () => sidecarRating(photo) === '3');

  r = await call('viewer', { action: 'open', path: photo });
  check(!r.isError && text(r).startsWith('Opened.'), 'viewer open: ' + text(r));
  check(facts(r).presented === true && facts(r).photo === photo, 'viewer state: ' + text(r, 1));
  r = await call('viewer', { action: 'next' });
  check(!r.isError && text(r).startsWith('Did next.'), 'viewer next: ' + text(r));
  {
    // Next goes to the following photo in the grid's order (names descending), not the folder's.
    const shown = fs.readdirSync(photoFolder, { withFileTypes: true })
      .filter((e) => e.isFile() && !e.name.startsWith('.') && !/\.xmp$/i.test(e.name))
      .map((e) => e.name).sort().reverse();
    const at = shown.indexOf(path.basename(photo));
    const want = path.join(photoFolder, shown[(at + 1) % shown.length]);
    await until('the next photo in the grid\'s order (' + want + ')', async () => {
      const s = await call('viewer', { action: 'status' });
      return facts(s).photo === want ? s : null;
    });
  }
  r = await call('viewer', { action: 'close' });
  check(!r.isError && text(r) === 'Closed. The viewer is closed.', 'viewer close: ' + text(r));

  // The Filter section takes the new rating in on its next pass: the row is there once it has.
  r = await until('the ★★★ row in the Filter section', async () => {
    const f = await call('filters', { group: 'rating', value: '★★★' });
    return f.isError ? null : f;
  });
  check(facts(r).rating[0] === '★★★', 'filters: ' + text(r));
  await until('the grid filtered', async () => {
    const f = await call('filters', {});
    return text(f).startsWith('The Filter section\'s groups (the grid shows 1 of ');
  });
  r = await call('filters', { clear: true });
  check(!r.isError, 'filters clear: ' + text(r));

  r = await call('sidebar');
  check(!r.isError && text(r, 1) === '[]', 'sidebar: ' + text(r));
  r = await call('open_node', { kind: 'app', id: 'x' });
  check(r.isError === true, 'open_node app refused');

  r = await call('open_settings', { pane: 'debug' });
  check(r.isError === true && text(r).startsWith('open_settings: '), 'open_settings debug: ' + text(r));
  r = await call('open_settings', { pane: 'folders' });
  check(!r.isError && text(r) === 'Settings open at Folders.', 'open_settings: ' + text(r));

  await client.close();
  console.log('ok');
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
