// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of render against the running program: photos turned with the rotate
// tool as Rotate Right turns them, then each row's render written as a PNG file for the test to
// hold to the export of the same sidecar.
// usage: node render_client.mjs <plovermark> <sdk folder> <photo folder> <photo count> <rows.json>
// rows.json: {"rotate": [photo, ...], "renders": [{"path": photo, "args": {...}, "out": file}, ...]}
import fs from 'node:fs';
import { loadSdk, check, until, text, facts, sidecarOf } from './common.mjs';

const [plovermark, sdkDir, photoFolder, count, rowsFile] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);
const CEILING_MS = 120000;

async function main() {
  const rows = JSON.parse(fs.readFileSync(rowsFile, 'utf8'));
  const client = new Client({ name: 'plovermark-render-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (name, args = {}) => client.callTool({ name, arguments: args }, undefined, { timeout: CEILING_MS });
  await until('the folder open', async () => text(await call('get_status')).startsWith('The folder open: ' + photoFolder + ' ('));
  await until('the photos listed', async () => {
    const r = await call('list_items', { kind: 'photos' });
    return !r.isError && facts(r).total === Number(count);
  });

  // Turned as Rotate Right turns a photo: the orientation in its sidecar.
  for (const photo of rows.rotate) {
    const r = await call('rotate', { direction: 'cw', paths: [photo] });
    check(!r.isError && text(r).startsWith('Rotated +90° clockwise 1 photo'), 'rotate ' + photo + ': ' + text(r));
    await until('the turn of ' + photo + ' written', async () =>
      fs.existsSync(sidecarOf(photo)) && /Orientation\W+6/.test(fs.readFileSync(sidecarOf(photo), 'utf8')));
  }

  for (const row of rows.renders) {
    const r = await call('render', { path: row.path, ...row.args, format: 'png' });
    const item = r.content.find((c) => c.type === 'image');
    check(!r.isError && item, 'render ' + row.path + ' ' + JSON.stringify(row.args) + ': ' + text(r));
    fs.writeFileSync(row.out, Buffer.from(item.data, 'base64'));
    console.log('rendered ' + row.out + ': ' + text(r));
  }
  await client.close();
  console.log('ok');
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
