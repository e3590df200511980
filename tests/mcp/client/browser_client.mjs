// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of the browser tools against the running program, through
// `plovermark --mcp-stdio` with the MCP TypeScript SDK: navigate, list_items, the selection, the
// favourites and the refused people tool.
// usage: node browser_client.mjs <plovermark> <sdk folder> <photo folder> <ratings JSON>
//        <photo 1> <photo 2> <favourite kept> <favourite removed> <keyword> <the photo it names>
import path from 'node:path';
import { loadSdk, check, sleep, text, facts, runMain } from './common.mjs';

const [plovermark, sdkDir, photoFolder, ratingsJson, photo1, photo2, kept, removed, keyword, keyworded] = process.argv.slice(2);
const ratings = JSON.parse(ratingsJson);
const { Client, StdioClientTransport } = loadSdk(sdkDir);

const CEILING_MS = 60000;

async function until(client, name, args, holds, what, ceiling = CEILING_MS) {
  const end = Date.now() + ceiling;
  for (;;) {
    const result = await client.callTool({ name, arguments: args });
    if (holds(result)) return result;
    if (Date.now() > end) throw new Error('timed out: ' + what + ': ' + JSON.stringify(result));
    await sleep(200);
  }
}

async function main() {
  const client = new Client({ name: 'plovermark-browser-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const end = Date.now() + CEILING_MS;
  let tools = [];
  for (;;) {
    tools = (await client.listTools()).tools;
    if (tools.some((t) => t.name === 'get_browser') || Date.now() > end) break;
    await sleep(300);
  }
  const names = tools.map((t) => t.name);
  for (const n of ['get_browser', 'navigate', 'list_items', 'set_selection', 'get_selection', 'select_all',
                   'add_favorite', 'list_favorites', 'remove_favorite', 'search', 'find_similar', 'people'])
    check(names.includes(n), 'tool listed: ' + n);
  check(names.indexOf('settings_set') < names.indexOf('get_browser') &&
        names.indexOf('people') < names.indexOf('publish_status'), 'catalogue order: ' + names.join());
  const people = tools.find((t) => t.name === 'people');
  check(people.description.startsWith('NOT AVAILABLE in Plovermark for Linux'), 'people marked: ' + people.description);

  let result = await client.callTool({ name: 'navigate', arguments: { path: photoFolder, wait: 30 } });
  check(!result.isError && text(result).startsWith('Opened ' + photoFolder + ': '), 'navigate: ' + text(result));

  // Every photo of the folder, with the rating exiftool reads from its sidecar or the file.
  result = await until(client, 'list_items', { kind: 'photos' },
                       (r) => !r.isError && facts(r).total === Object.keys(ratings).length, 'list_items total');
  const listed = {};
  for (const item of facts(result).items) listed[item.name] = item.rating;
  check(JSON.stringify(Object.keys(listed).sort()) === JSON.stringify(Object.keys(ratings).sort()),
        'names: ' + JSON.stringify(listed) + ' against ' + ratingsJson);
  for (const [name, rating] of Object.entries(ratings)) check(listed[name] === rating, 'rating of ' + name + ': ' + listed[name]);

  result = await client.callTool({ name: 'set_selection', arguments: { paths: [photo1, photo2] } });
  check(!result.isError && text(result).startsWith('Selected 2 photos ('), 'set_selection: ' + text(result));
  result = await client.callTool({ name: 'get_selection', arguments: {} });
  const selection = facts(result);
  check(!result.isError && selection.primary === photo1, 'get_selection primary: ' + text(result));
  check(JSON.stringify(selection.multi) === JSON.stringify([photo1, photo2]), 'get_selection multi: ' + JSON.stringify(selection));
  check(selection.targets.length === 2 && selection.photos.length === 2, 'get_selection targets: ' + JSON.stringify(selection));
  result = await client.callTool({ name: 'get_status', arguments: {} });
  check(facts(result).selection.primary === photo1, 'get_status follows the selection: ' + text(result, 1));

  result = await client.callTool({ name: 'add_favorite', arguments: { path: kept } });
  check(!result.isError && text(result).startsWith('Added ' + kept + ' to the Favorites ('), 'add_favorite: ' + text(result));
  result = await client.callTool({ name: 'add_favorite', arguments: { path: removed, at: 0 } });
  check(!result.isError, 'add_favorite at 0: ' + text(result));
  result = await client.callTool({ name: 'list_favorites', arguments: {} });
  const favourites = facts(result);
  check(favourites[0].path === removed && favourites.some((f) => f.path === kept), 'list_favorites: ' + text(result, 1));
  result = await client.callTool({ name: 'remove_favorite', arguments: { path: removed } });
  check(!result.isError && text(result).startsWith('Removed ' + removed), 'remove_favorite: ' + text(result));

  result = await client.callTool({ name: 'people', arguments: {} });
  check(result.isError === true && text(result).includes('not recognised by name in Plovermark for Linux'), 'people: ' + text(result));

  result = await client.callTool({ name: 'select_all', arguments: {} });
  check(!result.isError && text(result).startsWith('Selected all '), 'select_all: ' + text(result));
  result = await client.callTool({ name: 'get_browser', arguments: {} });
  check(!result.isError && facts(result).folder === photoFolder && facts(result).mode === 'folder', 'get_browser: ' + text(result));

  // The search index holds the folder's photos, then a keyword finds the one photo that has it.
  await until(client, 'search_index', {},
              (r) => !r.isError && facts(r).available > 0 && facts(r).indexed >= facts(r).available && !facts(r).running,
              'the folder indexed', 300000);
  result = await until(client, 'search', { text: keyword }, (r) => !r.isError, 'search ' + keyword, 120000);
  check(text(result).startsWith('"' + keyword + '": 1 photo across every favourite.'), 'search: ' + text(result));
  check(facts(result).first[0] === keyworded, 'search finds ' + keyworded + ': ' + text(result, 1));
  result = await client.callTool({ name: 'get_browser', arguments: {} });
  check(facts(result).mode === 'search' && facts(result).search.text === keyword, 'get_browser in a search: ' + text(result, 1));
  result = await client.callTool({ name: 'search', arguments: { clear: true } });
  check(text(result) === 'Search ended: the grid is back to ' + photoFolder + '.', 'search clear: ' + text(result));

  await client.close();
  console.log('ok');
}

runMain(main);
