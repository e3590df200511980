// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of the standard develop fields against the running program: a white
// balance and a straighten set on a JPEG (no editor open) and on a DNG (its white balance by the
// open RAW editor's sliders, saved on closing) are read back by exiftool as the standard fields
// mean them (Custom, kelvin and tint for the RAW, incremental offsets for the JPEG, CropAngle as
// the angle); and a DNG whose sidecar exiftool wrote with only standard fields (ToneCurvePV2012,
// CropAngle, a kelvin white balance) opens in the editor with that curve, angle and white
// balance, and keeps its kelvin when another slider is saved.
// usage: node standard_fields_client.mjs <plovermark> <sdk folder> <photo folder>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { loadSdk, check, sleep, text, facts, until as waitUntil, sidecarOf, runMain } from './common.mjs';

const [plovermark, sdkDir, photoFolder] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);

const CEILING_MS = 120000;

const until = (what, probe) => waitUntil(what, probe, CEILING_MS);

// exiftool names crs:Temperature "ColorTemperature"; every other tag here by its XMP name.
const crs = (photo, tag) =>
  fs.existsSync(sidecarOf(photo)) ? execFileSync('exiftool', ['-s3', '-XMP-crs:' + tag, sidecarOf(photo)]).toString().trim() : '';
const crsNumber = (photo, tag) => Number(crs(photo, tag).replace(/^\+/, ''));
const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;

async function main() {
  const client = new Client({ name: 'plovermark-standard-fields-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (name, args = {}) => client.callTool({ name, arguments: args });
  await until('the develop and editor tools listed', async () => {
    const n = (await client.listTools()).tools.map((t) => t.name);
    return n.includes('set_develop') && n.includes('editor_open');
  });
  await until('the folder open', async () => text(await call('get_status')).startsWith('The folder open: ' + photoFolder + ' ('));

  // A JPEG: incremental offsets, Custom, and the angle.
  const jpeg = path.join(photoFolder, 'plain.jpg');
  let r = await call('set_develop', { path: jpeg, slots: { Temperature: 25, Tint: -15 }, straighten: 3.5 });
  check(!r.isError, 'set_develop on the JPEG: ' + text(r) + ' ' + text(r, 1));
  check(crs(jpeg, 'WhiteBalance') === 'Custom', 'JPEG WhiteBalance: ' + crs(jpeg, 'WhiteBalance'));
  check(crsNumber(jpeg, 'IncrementalTemperature') === 25, 'JPEG IncrementalTemperature: ' + crs(jpeg, 'IncrementalTemperature'));
  check(crsNumber(jpeg, 'IncrementalTint') === -15, 'JPEG IncrementalTint: ' + crs(jpeg, 'IncrementalTint'));
  check(crs(jpeg, 'ColorTemperature') === '' && crs(jpeg, 'Tint') === '', 'no kelvin on a JPEG: ' + crs(jpeg, 'ColorTemperature'));
  check(crsNumber(jpeg, 'CropAngle') === 3.5, 'JPEG CropAngle: ' + crs(jpeg, 'CropAngle'));

  // A DNG through its open editor: kelvin warmer than as shot, the tint on the standard scale.
  const dng = path.join(photoFolder, 'portrait.dng');
  r = await call('editor_open', { path: dng });
  check(!r.isError, 'editor_open: ' + text(r));
  await until('the editor tools listed', async () => (await client.listTools()).tools.some((t) => t.name === 'editor_set'));
  // The white balance by its sliders, the angle through the develop tool (the crop page is closed).
  const sliders = await until('the white balance sliders drawn', async () => {
    const ids = await call('editor_ids', { filter: 'editor.develop.whiteBalance' });
    const controls = ids.isError ? [] : JSON.parse(text(ids, 1));
    const temp = controls.find((c) => c.role === 'slider' && c.label === 'Temp');
    const tint = controls.find((c) => c.role === 'slider' && c.label === 'Tint');
    return temp && tint ? { temp: temp.id, tint: tint.id } : null;
  });
  r = await call('editor_set', { id: sliders.temp, value: 30 });
  check(!r.isError && text(r).endsWith(' → 30.'), 'editor_set Temp: ' + text(r));
  r = await call('editor_set', { id: sliders.tint, value: 20 });
  check(!r.isError && text(r).endsWith(' → 20.'), 'editor_set Tint: ' + text(r));
  r = await call('set_develop', { path: dng, straighten: -2.25 });
  check(!r.isError, 'set_develop through the editor: ' + text(r) + ' ' + text(r, 1));
  r = await call('get_develop', { path: dng });
  check(!r.isError && facts(r).through === 'the open RAW editor (its session)', 'get_develop: ' + text(r, 1));
  r = await call('editor', { action: 'close' });
  check(!r.isError && text(r).startsWith('Saved and closed the editor on '), 'editor close: ' + text(r));
  await until('the DNG\'s sidecar written', async () => crs(dng, 'WhiteBalance') === 'Custom');
  const kelvin = crsNumber(dng, 'ColorTemperature');
  check(Number.isInteger(kelvin) && kelvin >= 2000 && kelvin <= 50000, 'DNG Temperature in kelvin: ' + crs(dng, 'ColorTemperature'));
  const tint = crsNumber(dng, 'Tint');
  check(Number.isFinite(tint) && tint > 0 && tint <= 150, 'DNG Tint on the standard scale: ' + crs(dng, 'Tint'));
  check(crs(dng, 'IncrementalTemperature') === '', 'no incremental white on a RAW');
  check(crsNumber(dng, 'CropAngle') === -2.25, 'DNG CropAngle: ' + crs(dng, 'CropAngle'));
  // Read back, the kelvin gives the editor's offsets again.
  r = await call('get_develop', { path: dng });
  const back = facts(r).slotsOffRest;
  check(near(back['crs:Temperature'], 30, 1) && near(back['crs:Tint'], 20, 1), 'offsets read back: ' + text(r, 1));
  check(facts(r).straighten === -2.25, 'straighten read back: ' + text(r, 1));

  // Another editor's sidecar, standard fields only, opened in the editor.
  const other = path.join(photoFolder, 'standard.dng');
  r = await call('editor_open', { path: other });
  check(!r.isError, 'editor_open standard.dng: ' + text(r));
  await until('the editor open on it', async () => {
    const d = await call('get_develop', { path: other });
    return !d.isError && facts(d).through === 'the open RAW editor (its session)';
  });
  const shown = facts(await call('get_develop', { path: other }));
  const master = shown.curves.master || [];
  check(master.length === 3 && near(master[1][0], 128 / 255, 0.005) && near(master[1][1], 160 / 255, 0.005),
        'the standard curve as the master curve: ' + JSON.stringify(shown.curves));
  check(near(shown.straighten, 4.5, 1e-6), 'CropAngle as the straighten: ' + shown.straighten);
  check(Math.abs(shown.slotsOffRest['crs:Temperature'] || 0) >= 1, 'a kelvin white balance as the editor\'s offset: ' + JSON.stringify(shown.slotsOffRest));
  // Saved with another slider, the white balance stays the one the other editor chose.
  r = await call('set_develop', { path: other, slots: { Exposure2012: 0.25 } });
  check(!r.isError, 'set_develop exposure: ' + text(r) + ' ' + text(r, 1));
  r = await call('editor', { action: 'close' });
  check(!r.isError, 'editor close: ' + text(r));
  await until('the exposure saved', async () => crs(other, 'Exposure2012').replace(/^\+/, '') === '0.25');
  check(near(crsNumber(other, 'ColorTemperature'), 7500, 60), 'kelvin kept: ' + crs(other, 'ColorTemperature'));
  check(near(crsNumber(other, 'Tint'), 12, 2), 'tint kept: ' + crs(other, 'Tint'));
  check(crsNumber(other, 'CropAngle') === 4.5, 'angle kept: ' + crs(other, 'CropAngle'));

  await client.close();
  console.log('ok');
}

runMain(main);
