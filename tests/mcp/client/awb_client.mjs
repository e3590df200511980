// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of the editor's automatic white balance on RAW files, through `plovermark
// --mcp-stdio` with the MCP TypeScript SDK. Each photo is opened in the editor and measured twice:
// by auto_white_balance, and by a press of the White Balance row's Auto (the panel's own choice)
// after the two sliders were set elsewhere. Prints "awb NAME T N T' N'" (the values each road set)
// for the test to judge.
// usage: node awb_client.mjs <plovermark> <sdk folder> <photo>...
import path from 'node:path';
import { loadSdk, check, until, text, facts, runMain } from './common.mjs';

const [plovermark, sdkDir, ...photos] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);
const CEILING_MS = 120000;
const SECTION = 'editor.develop.whiteBalance';

async function main() {
  const client = new Client({ name: 'plovermark-awb-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (name, args = {}) => client.callTool({ name, arguments: args }, undefined, { timeout: CEILING_MS });
  await until('the develop tools listed', async () => (await client.listTools()).tools.some((t) => t.name === 'auto_white_balance'));
  // The White Balance section's two sliders (Temperature first), as the editor drew them.
  const sliders = async () => {
    const r = await call('editor_ids', { filter: SECTION + '.slider.' });
    check(!r.isError, 'editor_ids: ' + text(r));
    const found = facts(r).filter((c) => c.role === 'slider');
    check(found.length === 2, 'two white-balance sliders: ' + text(r));
    return found;
  };
  for (const photo of photos) {
    let r = await call('editor_open', { path: photo });
    check(!r.isError, 'editor_open ' + photo + ': ' + text(r));
    r = await call('auto_white_balance', { path: photo });
    check(!r.isError, 'auto_white_balance ' + photo + ': ' + text(r));
    // The answer's values read "before → after".
    const values = facts(r);
    const after = (v) => Number(String(v).split('→').pop().trim());
    const measured = [after(values.temperature), after(values.tint)];

    // The panel's Auto, from sliders set elsewhere: it must come back to the same two values.
    const ids = (await sliders()).map((s) => s.id);
    const elsewhere = measured.map((v) => (v > 0 ? -40 : 40));
    for (let i = 0; i < 2; ++i) {
      r = await call('editor_set', { id: ids[i], value: elsewhere[i] });
      check(!r.isError, 'editor_set ' + ids[i] + ': ' + text(r));
    }
    r = await call('editor_press', { id: SECTION + '.wb#0' });
    check(!r.isError, 'editor_press Auto: ' + text(r));
    const pressed = await until('the panel\'s Auto on ' + photo, async () => {
      const numbers = (await sliders()).map((s) => s.number);
      return numbers[0] !== elsewhere[0] && numbers[1] !== elsewhere[1] && numbers;
    });
    console.log('awb ' + path.basename(photo) + ' ' + measured.join(' ') + ' ' + pressed.join(' '));
  }
  await client.close();
  console.log('ok');
}

runMain(main);
