// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end MCP client of Negative Development in the running program, through `plovermark
// --mcp-stdio` with the MCP TypeScript SDK: each negative opened in the editor, converted by the
// negative tool (the palette's switch), and the editor's picture of it saved as a PNG into the
// output folder under the negative's name.
// usage: node negative_client.mjs <plovermark> <sdk folder> <output folder> <negative>...
import fs from 'node:fs';
import path from 'node:path';
import { loadSdk, check, until, text, facts, runMain } from './common.mjs';

const [plovermark, sdkDir, outFolder, ...negatives] = process.argv.slice(2);
const { Client, StdioClientTransport } = loadSdk(sdkDir);
const CEILING_MS = 120000;

async function main() {
  const client = new Client({ name: 'plovermark-negative-e2e', version: '1.0.0' }, { capabilities: {} });
  const transport = new StdioClientTransport({ command: plovermark, args: ['--mcp-stdio'], env: process.env, stderr: 'inherit' });
  await client.connect(transport);
  const call = (name, args = {}) => client.callTool({ name, arguments: args }, undefined, { timeout: CEILING_MS });
  await until('the develop tools listed', async () => (await client.listTools()).tools.some((t) => t.name === 'negative'));
  for (const negative of negatives) {
    let r = await call('editor_open', { path: negative });
    check(!r.isError, 'editor_open ' + negative + ': ' + text(r));
    r = await call('negative', { path: negative, enabled: true });
    check(!r.isError && facts(r).enabled === true && facts(r).busy === false, 'negative ' + negative + ': ' + text(r) + text(r, 1));
    r = await call('editor_frame', { format: 'png', width: 1024 });
    const picture = r.content.find((c) => c.type === 'image');
    check(!r.isError && picture, 'editor_frame ' + negative + ': ' + text(r));
    fs.writeFileSync(path.join(outFolder, path.basename(negative)), Buffer.from(picture.data, 'base64'));
    console.log('converted ' + path.basename(negative));
  }
  await client.close();
  console.log('ok');
}

runMain(main);
