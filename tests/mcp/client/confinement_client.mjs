// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of the library's bounds, through `plovermark --mcp-stdio` with the MCP
// TypeScript SDK: every tool family refuses, naming the path, a system file, a photo outside the
// library, a link that leads out of it, a file that is not a photo and a folder where a photo is
// asked for; conversions and quick exports refuse a folder outside; several refused paths are each
// named with the rule said once; the selection is held to the library as a path is, by
// set_selection and by every tool that acts on it, and so is the open folder's list by a contact
// sheet; a refused set_selection names the selection it leaves; a photo inside still works; an
// editor open on a link that is then turned out of the library still closes, writing nothing.
// usage: node confinement_client.mjs <plovermark> <sdk folder> <photo folder> <a photo in it>
//        <an outside folder> <a photo in it> <a link in the photo folder to that photo>
//        <a link in the photo folder to /etc/passwd> <a text file in the photo folder>
//        <a subfolder of the photo folder> <a link in the photo folder through the hinge>
//        <the hinge: a link to the subfolder> <a photo of the outside folder of the swing's name>
//        <a link in the photo folder for the editor> <a photo in the subfolder> <a photo outside>
import fs from 'node:fs';
import path from 'node:path';
import { loadSdk, check, until, text, sidecarOf } from './common.mjs';

const [plovermark, sdkDir, photoFolder, inside, outsideFolder, outside, linkOut, linkPasswd, notes, subfolder,
  swing, hinge, swingOutside, editing, editingInside, editingOutside] = process.argv.slice(2);
const RULE = 'An assistant acts only on photos and folders inside a favourite, the folder open in the browser or a '
  + 'folder opened in it.';
const times = (haystack, needle) => haystack.split(needle).length - 1;
const { Client, StdioClientTransport } = loadSdk(sdkDir);
const CEILING_MS = 60000;

async function main() {
  const client = new Client({ name: 'plovermark-confinement-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (name, args = {}) => client.callTool({ name, arguments: args }, undefined, { timeout: CEILING_MS });
  await until('photo tools listed', async () => (await client.listTools()).tools.some((t) => t.name === 'set_rating'));
  await until('the photo folder open', async () => {
    const r = await call('get_status');
    return !r.isError && text(r).includes(photoFolder);
  });

  // [tool, arguments, the path the refusal names, what it says]
  const outsideRule = 'outside the library';
  const rows = [
    ['set_rating', { paths: ['/etc/passwd'], rating: 3 }, '/etc/passwd', 'not a photo'],
    ['set_rating', { paths: [outside], rating: 3 }, outside, outsideRule],
    ['set_rating', { paths: [linkOut], rating: 3 }, linkOut, 'it leads to ' + outside],
    ['set_rating', { paths: [notes], rating: 3 }, notes, 'not a photo of a kind the browser lists'],
    ['set_rating', { paths: [subfolder], rating: 3 }, subfolder, 'a folder, not a photo'],
    ['set_label', { paths: [outside], label: 'red' }, outside, outsideRule],
    ['set_develop', { paths: ['/etc/hosts'], straighten: 1 }, '/etc/hosts', 'not a photo'],
    ['set_develop', { paths: [linkOut], straighten: 1 }, linkOut, outsideRule],
    ['get_develop', { path: '/etc/passwd' }, '/etc/passwd', 'not a photo'],
    ['get_develop', { path: outside }, outside, outsideRule],
    ['photo_info', { path: '/etc/passwd' }, '/etc/passwd', 'not a photo'],
    ['photo_info', { path: linkPasswd }, linkPasswd, 'not a photo'],
    ['photo_info', { path: outside }, outside, outsideRule],
    ['render', { path: outside, width: 256 }, outside, outsideRule],
    ['render', { path: linkOut, width: 256 }, linkOut, outsideRule],
    ['thumbnail', { path: outside }, outside, outsideRule],
    ['list_items', { folder: '/etc' }, '/etc', outsideRule],
    ['list_items', { folder: outsideFolder }, outsideFolder, outsideRule],
    ['navigate', { path: '/etc' }, '/etc', outsideRule],
    ['add_favorite', { path: outsideFolder }, outsideFolder, outsideRule],
    ['convert', { paths: [outside], format: 'png' }, outside, outsideRule],
    ['convert', { paths: [inside], format: 'png', destination: outsideFolder }, outsideFolder, 'new files go only'],
    ['convert', { paths: [inside], format: 'png', destination: '/etc' }, '/etc', 'new files go only'],
    ['quick_export', { paths: [outside] }, outside, outsideRule],
    ['quick_export', { paths: [inside], folder: outsideFolder }, outsideFolder, 'new files go only'],
    ['quick_export', { action: 'settings', folder: outsideFolder }, outsideFolder, 'new files go only'],
  ];
  for (const [name, args, named, says] of rows) {
    const r = await call(name, args);
    const t = text(r);
    check(r.isError === true && t.includes('Refused ' + named + ':') && t.includes(says),
          name + ' ' + JSON.stringify(args) + ' refused: ' + t);
  }

  // A resource read is the same tool call and is refused the same way.
  for (const [uri, named] of [
    ['plovermark://photo/' + encodeURIComponent('/etc/passwd') + '/info', '/etc/passwd'],
    ['plovermark://photo/' + encodeURIComponent(outside) + '/thumbnail', outside],
    ['plovermark://folder/' + encodeURIComponent('/etc'), '/etc'],
  ]) {
    let message = '';
    try {
      await client.readResource({ uri });
    } catch (e) {
      message = String(e.message || e);
    }
    check(message.includes('Refused ' + named + ':'), 'resources/read ' + uri + ' refused: ' + message);
  }

  // Three paths refused at once: each named with its reason as the tools say it, the rule once.
  const missing = path.join(photoFolder, 'missing.jpg');
  let r = await call('set_rating', { paths: [missing, subfolder, outside], rating: 3 });
  check(r.isError && text(r) === 'Refused: ' + missing + ' (no such file); ' + subfolder + ' (a folder, not a photo); '
        + outside + ' (outside the library). ' + RULE, 'three paths refused: ' + text(r));

  // set_selection refuses what set_rating refuses.
  r = await call('set_selection', { paths: [linkOut] });
  check(r.isError && text(r).includes(linkOut + ' (it leads to ' + outside + ', outside the library)')
        && times(text(r), RULE) === 1, 'set_selection of a link leading out: ' + text(r));
  r = await call('get_selection');
  check(!text(r).includes(linkOut), 'the link is not selected: ' + text(r));

  // A link selected while it leads inside (through the hinge, a link to the subfolder) ...
  await until('the grid lists the swing', async () => {
    const s = await call('set_selection', { paths: [swing] });
    return !s.isError;
  });
  r = await call('render', { width: 64 });
  check(!r.isError, 'render of the selection while it leads inside: ' + text(r));
  // A refusal leaves the selection as it was and says so: the next call without paths acts on it.
  r = await call('set_selection', { paths: [linkOut] });
  check(r.isError && text(r) === 'set_selection refused: ' + linkOut + ' (it leads to ' + outside
        + ', outside the library). ' + RULE + ' The selection is unchanged: 1 photo (' + path.basename(swing) + ').',
        'set_selection refused with a photo selected: ' + text(r));
  r = await call('get_selection');
  check(text(r) === '1 photo a command would act on (' + path.basename(swing) + ').', 'the selection kept: ' + text(r));
  // ... and leading out once the hinge turns: every tool that acts on the selection checks it again.
  const turned = hinge + '.turning';
  fs.symlinkSync(outsideFolder, turned);
  fs.renameSync(turned, hinge);
  const selectionRows = [
    ['set_rating', { rating: 2 }],
    ['set_label', { label: 'red' }],
    ['rotate', { direction: 'cw' }],
    ['set_develop', { straighten: 1 }],
    ['convert', { format: 'png' }],
    ['quick_export', {}],
    ['render', { width: 256 }],
    ['thumbnail', {}],
    ['trash', { confirm: true }],
  ];
  for (const [name, args] of selectionRows) {
    r = await call(name, args);
    const t = text(r);
    check(r.isError === true && t.includes('Refused ' + swing + ': it leads to ' + swingOutside + ', outside the library'),
          name + ' of the selection refused: ' + t);
  }
  check(fs.lstatSync(swing).isSymbolicLink(), 'the swing is still there');
  // The open folder's list is held to the library too: its contact sheet shows no linked-out photo.
  r = await call('contact_sheet', {});
  const tiles = JSON.parse(r.content.find((c) => c.type === 'text' && c.text.startsWith('[')).text).map((t) => t.path);
  const leftOut = r.content.find((c) => c.type === 'text' && c.text.startsWith('Left out'));
  check(!r.isError && tiles.includes(inside) && !tiles.includes(swing) && !tiles.includes(linkOut)
        && leftOut && leftOut.text.includes(path.basename(swing)) && leftOut.text.includes(path.basename(linkOut)),
        'contact_sheet of the folder: ' + JSON.stringify(tiles) + ' ' + (leftOut ? leftOut.text : ''));

  // Inside the library the same tools act.
  r = await call('set_rating', { paths: [inside], rating: 2 });
  check(!r.isError, 'set_rating inside: ' + text(r));
  r = await call('photo_info', { path: inside });
  check(!r.isError, 'photo_info inside: ' + text(r));
  r = await call('list_items', { folder: subfolder });
  check(!r.isError, 'list_items of a subfolder: ' + text(r));

  // An editor opened on a link that is then turned out of the library: its tools refuse the photo,
  // but cancel and close still close it, writing nothing, so the assistant is never left with it.
  const pointAt = (target) => {
    fs.symlinkSync(target, editing + '.turning');
    fs.renameSync(editing + '.turning', editing);
  };
  for (const [action, exposure] of [['cancel', 0.5], ['close', 0.7]]) {
    pointAt(editingInside);
    r = await call('editor_open', { path: editing });
    check(!r.isError, 'editor_open ' + editing + ': ' + text(r));
    const slider = await until('the Exposure slider drawn', async () => {
      const ids = await call('editor_ids', { filter: 'editor.develop.basic' });
      const controls = ids.isError ? [] : JSON.parse(text(ids, 1));
      const found = controls.find((c) => c.role === 'slider' && c.label === 'Exposure');
      return found ? found.id : null;
    });
    r = await call('editor_set', { id: slider, value: exposure });
    check(!r.isError, 'editor_set inside: ' + text(r));
    const written = await until('the exposure in the sidecar', async () => {
      const sidecar = fs.existsSync(sidecarOf(editing)) ? fs.readFileSync(sidecarOf(editing)) : null;
      const found = sidecar && /Exposure2012="([^"]*)"/.exec(sidecar.toString());
      return found && parseFloat(found[1]) === exposure ? sidecar : null;
    });
    pointAt(editingOutside);
    const refusal = 'Refused ' + editing + ': it leads to ' + editingOutside + ', outside the library';
    r = await call('editor_set', { id: slider, value: 1 });
    check(r.isError && text(r).includes(refusal), 'editor_set once the link leads out: ' + text(r));
    r = await call('editor', { action });
    check(!r.isError && text(r) === 'Closed the editor on ' + path.basename(editing) + ' without writing anything, '
          + 'since an assistant may not write to ' + editing + ' (it leads to ' + editingOutside + ', outside the '
          + 'library): its sidecar keeps what the editor wrote before'
          + (action === 'cancel' ? ', and the develop it was opened with is not put back.' : '.'),
          'editor ' + action + ' once the link leads out: ' + text(r));
    r = await call('editor_state');
    check(r.isError && text(r).includes('no RAW editor is open'), 'the editor is closed after ' + action + ': ' + text(r));
    check(fs.readFileSync(sidecarOf(editing)).equals(written), 'the sidecar is as the editor left it: ' + action);
  }
  await client.close();
  console.log('ok');
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
