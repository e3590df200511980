// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of the photo tools against the running program, through
// `plovermark --mcp-stdio` with the MCP TypeScript SDK: rating and label on the selection (read
// back with exiftool from the sidecars), a rotation, the browser's undo putting the sidecar back
// byte for byte, a rename the grid lists and a move to the Trash.
// usage: node photo_client.mjs <plovermark> <sdk folder> <photo folder> <plain jpeg> <rated jpeg>
//        <its sidecar> <png> <trash folder> <an empty folder for conversions> <a 3000 x 2000 JPEG>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { loadSdk, check, sleep, text, facts } from './common.mjs';

const [plovermark, sdkDir, photoFolder, jpeg, rated, ratedSidecar, png, trashFolder, converted, big] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);

const CEILING_MS = 60000;
const exif = (tag, file, numeric = false) =>
  execFileSync('exiftool', ['-s3', ...(numeric ? ['-n'] : []), '-' + tag, file]).toString().trim();
const identify = (file) => execFileSync('identify', ['-format', '%m %wx%h', file]).toString().trim();
const sidecarOf = (photo) => photo.replace(/\.[^.\/]+$/, '.xmp');

async function until(holds, what, ceiling = CEILING_MS) {
  const end = Date.now() + ceiling;
  for (;;) {
    const value = await holds();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out: ' + what);
    await sleep(200);
  }
}

async function main() {
  const client = new Client({ name: 'plovermark-photo-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (name, args = {}) => client.callTool({ name, arguments: args }, undefined, { timeout: CEILING_MS });
  await until(async () => (await client.listTools()).tools.some((t) => t.name === 'set_rating'), 'photo tools listed');
  const names = (await client.listTools()).tools.map((t) => t.name);
  check(names.indexOf('people') < names.indexOf('photo_info') && names.indexOf('quick_export') < names.indexOf('viewer'),
        'catalogue order: ' + names.join());

  let result = await call('navigate', { path: photoFolder, wait: 30 });
  check(!result.isError, 'navigate: ' + text(result));
  result = await call('set_selection', { paths: [jpeg, rated] });
  check(!result.isError, 'set_selection: ' + text(result));
  const ratedBefore = fs.readFileSync(ratedSidecar);
  const jpegBefore = fs.readFileSync(jpeg);

  result = await call('set_rating', { rating: 4 });
  check(!result.isError && text(result, 0).startsWith('No paths given: used the 2 selected photos'), 'set_rating: ' + text(result));
  check(text(result, 1).startsWith('Rated 4 stars 2 photos ('), 'set_rating summary: ' + text(result, 1));
  for (const p of [jpeg, rated]) check(exif('XMP:Rating', sidecarOf(p)) === '4', 'rating of ' + p);
  result = await call('set_label', { label: 'Red' });
  check(!result.isError && text(result, 1).startsWith('Labelled red 2 photos ('), 'set_label: ' + text(result, 1));
  for (const p of [jpeg, rated]) check(exif('XMP:Label', sidecarOf(p)) === 'Red', 'label of ' + p);

  result = await call('rotate', { direction: 'cw', paths: [rated] });
  check(!result.isError && text(result).startsWith('Rotated +90° clockwise 1 photo (rated.jpg)'), 'rotate: ' + text(result));
  check(exif('XMP-tiff:Orientation', ratedSidecar, true) === '6', 'orientation: ' + exif('XMP-tiff:Orientation', ratedSidecar, true));
  result = await call('photo_info', { path: rated });
  check(facts(result, 1).sidecarFacts.orientation === 6, 'photo_info orientation: ' + text(result, 1));

  // Three undo steps: rotate, label, rating; the rated photo's sidecar is as it was.
  for (const title of ['Rotate', 'Set Color Label', 'Set Rating']) {
    result = await until(async () => {
      const r = await call('undo');
      return r.isError ? null : r;
    }, 'undo ' + title);
    check(text(result).startsWith('Undone: «' + title + '»'), 'undo: ' + text(result));
  }
  await until(() => Buffer.compare(fs.readFileSync(ratedSidecar), ratedBefore) === 0, 'the sidecar back byte for byte');
  check(Buffer.compare(fs.readFileSync(jpeg), jpegBefore) === 0, 'the photo file untouched');

  // Reset XMP Metadata deletes the sidecar; its undo puts it back byte for byte.
  result = await call('reset_sidecar', { confirm: true, paths: [rated] });
  check(!result.isError && text(result).startsWith('Reset the XMP metadata of 1 photo (rated.jpg).'), 'reset: ' + text(result));
  check(!fs.existsSync(ratedSidecar), 'the sidecar deleted');
  result = await until(async () => {
    const r = await call('undo');
    return r.isError ? null : r;
  }, 'undo the reset');
  check(text(result).startsWith('Undone: «Reset XMP Metadata»'), 'undo reset: ' + text(result));
  await until(() => fs.existsSync(ratedSidecar) && Buffer.compare(fs.readFileSync(ratedSidecar), ratedBefore) === 0,
              'the reset sidecar back byte for byte');

  // Conversions into a folder, never over a file there; a quick export at a long edge of 1024.
  fs.writeFileSync(path.join(converted, 'rated.png'), 'taken');
  result = await call('convert', { paths: [rated], format: 'png', destination: converted });
  check(!result.isError && text(result).startsWith('1 file converted to PNG, full size, in ' + converted), 'convert png: ' + text(result));
  const png2 = facts(result, 1).written[0];
  check(png2 !== path.join(converted, 'rated.png') && identify(png2) === 'PNG 1600x1200', 'png written: ' + png2);
  check(fs.readFileSync(path.join(converted, 'rated.png')).toString() === 'taken', 'the existing file untouched');
  result = await call('convert', { paths: [rated], format: 'tiff', destination: converted, long_edge: 1024 });
  check(!result.isError && identify(facts(result, 1).written[0]) === 'TIFF 1024x768', 'convert tiff: ' + text(result));
  result = await call('quick_export', { paths: [big], long_edge: 2048, folder: converted });
  check(!result.isError && text(result).startsWith('1 photo exported — '), 'quick_export: ' + text(result));
  check(identify(facts(result, 1).written[0]) === 'JPEG 2048x1365', 'quick export size: ' + text(result, 1));

  // Duplicate (Alias): the alias carries the stamp naming its original.
  result = await call('duplicate_alias', { paths: [rated] });
  check(!result.isError && text(result).startsWith('Created 1 alias of 1 photo (rated copy.jpg).'), 'duplicate: ' + text(result));
  const alias = facts(result, 1).aliases[0];
  const stamp = execFileSync('getfattr', ['--absolute-names', '--only-values', '-n', 'user.com.jadewick.aliasOf', alias]).toString();
  check(stamp === 'rated.jpg', 'alias stamp: ' + stamp);
  result = await call('quick_export', { paths: [rated], long_edge: 3072 });
  check(result.isError && text(result) === 'quick_export: long_edge is full, 4096, 2048 or 1024.', 'refused: ' + text(result));

  result = await call('rename', { path: png, name: 'renamed' });
  check(!result.isError && text(result).startsWith('Renamed ' + path.basename(png) + ' → renamed.png'), 'rename: ' + text(result));
  await until(async () => {
    const r = await call('list_items', { kind: 'photos' });
    return !r.isError && facts(r, 1).items.some((i) => i.name === 'renamed.png') &&
           !facts(r, 1).items.some((i) => i.name === path.basename(png));
  }, 'the grid lists renamed.png');

  result = await call('trash', { confirm: true, paths: [jpeg] });
  check(!result.isError && text(result).startsWith('Moved 1 photo to the Trash (' + path.basename(jpeg)), 'trash: ' + text(result));
  check(fs.existsSync(path.join(trashFolder, 'files', path.basename(jpeg))) && !fs.existsSync(jpeg), 'the photo in the Trash');
  await client.close();
  console.log('ok');
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
