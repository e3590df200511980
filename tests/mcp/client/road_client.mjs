// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP steps of the whole road through the running program, one stage per run, through
// `plovermark --mcp-stdio` with the MCP TypeScript SDK. Each stage checks what the tools answer
// and prints the facts the test reads back with standard tools ("written <path>", "item …").
// usage: node road_client.mjs <plovermark> <sdk folder> <stage> <arguments…>
//   edit <photo>                         the RAW editor: Exposure +1 and the Color Mixer's red
//                                        saturation -60 set by id, saved and closed
//   export <destination> <photo>…        the photos selected, then Export to JPEG and to TIFF
//   search (<query> <the photos it finds, comma-separated>)…
//   assistant <folder> <photo to rate 2> <photo to render>
//   windows                              the Settings window and the Welcome panel
//   state <folder>                       the browser's folder and every photo's rating, label, edit
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadSdk, check, sleep, text, facts, runMain } from './common.mjs';

const [plovermark, sdkDir, stage, ...rest] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);

// Ceiling for what the program does within seconds; the index waits longer on a busy machine.
const CEILING_MS = 120000;
// The first text item of the answer that is a JSON object with the key; {} when none is.
function jsonWith(result, key) {
  for (const item of result.content) {
    try {
      const value = JSON.parse(item.text || '');
      if (value && typeof value === 'object' && key in value) return value;
    } catch (e) {
      // a sentence, not facts
    }
  }
  return {};
}

async function until(what, probe, ceiling = CEILING_MS) {
  const end = Date.now() + ceiling;
  let last;
  for (;;) {
    last = await probe();
    if (last && last.done !== false) return last.value !== undefined ? last.value : last;
    if (Date.now() > end) throw new Error('timed out: ' + what + (last && last.seen ? ' (last: ' + last.seen + ')' : ''));
    await sleep(250);
  }
}

async function connect() {
  const client = new Client({ name: 'plovermark-road-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (name, args = {}) => client.callTool({ name, arguments: args }, undefined, { timeout: CEILING_MS });
  // The bridge answers by itself for a moment while it reaches the program.
  const tools = await until('the program\'s tools listed', async () => {
    const listed = (await client.listTools()).tools;
    return listed.some((t) => t.name === 'get_status') ? { value: listed } : null;
  });
  return { client, call, tools };
}

async function edit({ client, call }, [photo]) {
  let r = await call('editor_open', { path: photo });
  check(!r.isError && text(r) === 'Opened. The editor is open on ' + photo + '.', 'editor_open: ' + text(r));
  await until('the editor tools listed', async () => (await client.listTools()).tools.some((t) => t.name === 'editor_set'));
  // The ids of the sliders the editor drew: Basic's Exposure, the Color Mixer's Saturation of the
  // band it opens on (red).
  const slider = async (section, label) => until('the ' + label + ' slider of ' + section + ' drawn', async () => {
    const ids = await call('editor_ids', { filter: 'editor.develop.' + section });
    const controls = ids.isError ? [] : JSON.parse(text(ids, 1));
    const found = controls.find((c) => c.role === 'slider' && c.label === label);
    return found ? { value: found.id } : { done: false, seen: text(ids) };
  });
  const exposure = await slider('basic', 'Exposure');
  const saturation = await slider('colorMixer', 'Red · Saturation');
  r = await call('editor_set', { id: exposure, value: 1 });
  check(!r.isError && text(r).endsWith(' → 1.'), 'editor_set exposure: ' + text(r));
  r = await call('editor_set', { id: saturation, value: -60 });
  check(!r.isError && text(r).endsWith(' → -60.'), 'editor_set saturation: ' + text(r));
  // A master curve and an adjustment layer, through the develop tools: on the open photo they are
  // steps of the editor itself.
  r = await call('set_develop', { path: photo, curves: { master: [[0, 0], [0.5, 0.6], [1, 1]] } });
  check(!r.isError, 'set_develop curve: ' + text(r));
  r = await call('masks', { path: photo, add: 'adjustment', name: 'Road' });
  check(!r.isError, 'masks add: ' + text(r));
  r = await call('masks', { path: photo, list: true });
  check(!r.isError && text(r, 1).includes('Road'), 'masks list: ' + text(r) + ' ' + text(r, 1));
  // Save writes the sidecar and closes the editor, as its Save button does.
  r = await call('editor', { action: 'save' });
  check(!r.isError && text(r).startsWith('Saved'), 'editor save: ' + text(r));
  console.log('saved ' + text(r));
  r = await call('editor_state');
  check(r.isError === true, 'the editor is closed: ' + text(r));
}

async function exportSelection({ call }, [destination, ...photos]) {
  let r = await call('set_selection', { paths: photos });
  check(!r.isError && text(r).startsWith('Selected ' + photos.length + ' photos ('), 'set_selection: ' + text(r));
  for (const format of ['jpeg', 'tiff']) {
    r = await call('convert', { format, destination });
    check(!r.isError, 'convert ' + format + ': ' + text(r));
    // A note on the selection used goes before the answer's facts, the log's lines after them.
    const answer = jsonWith(r, 'written');
    const written = answer.written || [];
    check(written.length === photos.length && (answer.failed || []).length === 0, 'convert ' + format + ': ' + JSON.stringify(answer));
    for (const file of written) console.log('written ' + format + ' ' + file);
  }
}

async function search({ call }, queries) {
  await until('the folder indexed', async () => {
    const r = await call('search_index');
    const f = r.isError ? {} : facts(r);
    return !r.isError && f.available > 0 && f.indexed >= f.available && !f.running ? r : { done: false, seen: text(r) };
  }, 300000);
  // The index takes a sidecar's change a moment after it is written: asked again until it answers.
  for (let i = 0; i + 1 < queries.length; i += 2) {
    const [query, wanted] = [queries[i], queries[i + 1].split(',').sort()];
    const r = await until('search «' + query + '» finds ' + wanted.join(), async () => {
      const answer = await call('search', { text: query });
      if (answer.isError) return { done: false, seen: text(answer) };
      const found = facts(answer).first.slice().sort();
      return JSON.stringify(found) === JSON.stringify(wanted) && facts(answer).count === wanted.length
        ? answer : { done: false, seen: text(answer, 1) };
    });
    console.log('found «' + query + '» ' + facts(r).understood);
  }
  const r = await call('search', { clear: true });
  check(!r.isError && text(r).startsWith('Search ended: the grid is back to '), 'search clear: ' + text(r));
}

async function assistant({ call, tools }, [folder, toRate, toRender]) {
  const names = tools.map((t) => t.name);
  for (const n of ['get_status', 'set_rating', 'render', 'convert', 'search', 'editor_open', 'open_settings', 'welcome'])
    check(names.includes(n), 'tool listed: ' + n + ' in ' + names.join());
  check(tools.every((t) => t.inputSchema && t.inputSchema.type === 'object'), 'every tool has an input schema');
  console.log('tools ' + names.length);
  let r = await call('get_status');
  check(!r.isError && text(r).startsWith('The folder open: ' + folder + ' ('), 'get_status: ' + text(r));
  check(facts(r).folder.path === folder && facts(r).mcp.listening === true, 'get_status facts: ' + text(r, 1));
  r = await call('set_rating', { rating: 2, paths: [toRate] });
  check(!r.isError && text(r).startsWith('Rated 2 stars 1 photo ('), 'set_rating: ' + text(r));
  r = await call('render', { path: toRender, long_edge: 512 });
  check(!r.isError, 'render: ' + text(r));
  const picture = r.content.find((c) => c.type === 'image');
  check(picture && picture.mimeType === 'image/jpeg', 'render gave a JPEG: ' + JSON.stringify(r.content.map((c) => c.type)));
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'road-render-'));
  const file = path.join(scratch, 'render.jpg');
  fs.writeFileSync(file, Buffer.from(picture.data, 'base64'));
  console.log('rendered ' + execFileSync('identify', ['-format', '%m %w %h', file]).toString().trim());
  fs.rmSync(scratch, { recursive: true, force: true });
}

async function windows({ call }) {
  let r = await call('open_settings');
  check(!r.isError && text(r) === 'Settings open.', 'open_settings: ' + text(r));
  // Listed and active: the Welcome panel shows at once only while one of the program's windows is
  // in front, and on a loaded machine the window manager activates Settings a moment after it is
  // listed.
  await until('the Settings window listed and active', async () => {
    const s = await call('get_status');
    return facts(s).windows.some((w) => w.title === 'Settings' && w.key) ? s : { done: false, seen: text(s, 1) };
  });
  r = await call('welcome', { action: 'show' });
  // Should the focus still have moved meanwhile, the panel waits for the program to be in front
  // and shows then (the Part's rule); the listing below is what counts.
  check(!r.isError && (text(r).startsWith('Welcome panel shown') ||
                       text(r).startsWith('Welcome panel requested: another app is in front')),
        'welcome: ' + text(r));
  await until('the Welcome panel listed', async () => {
    const s = await call('get_status');
    return facts(s).windows.some((w) => w.title === 'Welcome to Plovermark') ? s : { done: false, seen: text(s, 1) };
  });
}

async function state({ call }, [folder]) {
  const r = await until('the folder listed', async () => {
    const b = await call('get_browser');
    return !b.isError && facts(b).folder === folder ? b : { done: false, seen: text(b, 1) };
  });
  check(facts(r).mode === 'folder', 'get_browser mode: ' + text(r, 1));
  const items = await until('every photo listed', async () => {
    const l = await call('list_items', { kind: 'photos' });
    return !l.isError && facts(l).total > 0 ? { value: facts(l).items } : { done: false, seen: text(l) };
  });
  for (const i of items) console.log('item ' + i.name + ' rating=' + i.rating + ' label=' + i.label + ' edited=' + i.edited);
}

const stages = { edit, export: exportSelection, search, assistant, windows, state };

async function main() {
  check(stages[stage], 'no stage ' + stage);
  const session = await connect();
  await stages[stage](session, rest);
  await session.client.close();
  console.log('ok');
}

runMain(main);
