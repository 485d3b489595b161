// The official MCP client against vantrel-tool over standard input and output.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';

import { binary, childEnv, recording, tempAppData } from './mcp_support.mjs';

async function connect(log = []) {
  const transport = new StdioClientTransport({ command: binary, args: [], env: childEnv(tempAppData()), stderr: 'pipe' });
  const client = new Client({ name: 'e2e', version: '1.0.0' });
  await client.connect(recording(transport, log));
  return { client, transport, log };
}

const text = (result) => result.content[0].text;

test('initialize answers the fixed server description', async () => {
  const log = [];
  const { client } = await connect(log);
  const init = log.find((m) => m.id !== undefined && m.result?.protocolVersion);
  assert.equal(init.result.protocolVersion, '2025-06-18');
  assert.equal(JSON.stringify(init.result.capabilities), '{"tools":{}}');
  assert.deepEqual(init.result.serverInfo, { name: 'pelk', version: '1.3.0' });
  assert.deepEqual(Object.keys(init.result), ['protocolVersion', 'capabilities', 'serverInfo', 'instructions']);
  const instructions = client.getInstructions();
  assert.equal(Buffer.byteLength(instructions, 'utf8'), 8924);
  assert.equal(instructions.match(/\r\n/g).length, 189);
  assert.equal(instructions.replace(/\r\n/g, '').includes('\n'), false);
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  await client.close();
});

test('the protocol version answered is 2025-06-18 whatever the client asks', async () => {
  for (const asked of ['2024-11-05', '2025-03-26', '2030-01-01']) {
    const child = spawn(binary, [], { env: { PATH: process.env.PATH, ...childEnv(tempAppData()) }, stdio: ['pipe', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stdin.end(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: asked, capabilities: {}, clientInfo: { name: 'raw', version: '0' } } }) + '\n');
    const code = await new Promise((resolve) => child.on('exit', resolve));
    assert.equal(code, 0);
    const answer = JSON.parse(out.split('\n')[0]);
    assert.equal(answer.result.protocolVersion, '2025-06-18', asked);
  }
});

test('tools/list, tools/call and ping', async () => {
  const { client } = await connect();
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  assert.deepEqual(names, [...names].sort());
  assert.ok(names.includes('echo'));
  const echo = tools.find((t) => t.name === 'echo');
  assert.equal(echo.description, 'Answers the text it is given.');
  assert.equal(echo.inputSchema.type, 'object');

  const result = await client.callTool({ name: 'echo', arguments: { text: 'hello — world' } });
  assert.equal(result.isError, false);
  assert.deepEqual(result.content, [{ type: 'text', text: 'hello — world' }]);

  assert.deepEqual(await client.ping(), {});

  await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }), (e) => e.code === -32602 && /unknown tool: no_such_tool/.test(e.message));
  await assert.rejects(client.callTool({ name: 'echo', arguments: {} }), (e) => e.code === -32602 && /failed to deserialize parameters: missing field `text`/.test(e.message));
  await client.close();
});

test('several calls are in flight at once', async () => {
  const { client } = await connect();
  // Each call returns "met" only when all four run at the same time.
  const results = await Promise.all([1, 2, 3, 4].map(() =>
    client.callTool({ name: 'rendezvous', arguments: { group: 'stdio', count: 4 } })));
  assert.deepEqual(results.map(text), ['met', 'met', 'met', 'met']);
  await client.close();
});

test('tools/list_changed arrives before the result of the call that caused it', async () => {
  const log = [];
  const { client } = await connect(log);
  let notified = 0;
  client.setNotificationHandler(ToolListChangedNotificationSchema, () => { notified += 1; });
  const result = await client.callTool({ name: 'notify_list_changed', arguments: {} });
  assert.equal(text(result), 'notified');
  assert.equal(notified, 1);
  const notice = log.findIndex((m) => m.method === 'notifications/tools/list_changed');
  const answer = log.findIndex((m) => m.result?.content?.[0]?.text === 'notified');
  assert.ok(notice >= 0 && answer > notice, `notice at ${notice}, answer at ${answer}`);
  await client.close();
});

test('a cancelled call stops its work', async () => {
  const { client } = await connect();
  const controller = new AbortController();
  const pending = client.callTool({ name: 'sleep', arguments: { ms: 20000 } }, undefined, { signal: controller.signal });
  for (let i = 0; i < 500; i += 1) {
    const stats = JSON.parse(text(await client.callTool({ name: 'stats', arguments: {} })));
    if (stats.sleeping >= 1) break;
    await new Promise((r) => setTimeout(r, 10));
  }
  controller.abort('test');
  await assert.rejects(pending);
  let cancelled = 0;
  for (let i = 0; i < 500 && cancelled < 1; i += 1) {
    cancelled = JSON.parse(text(await client.callTool({ name: 'stats', arguments: {} }))).cancelled;
    if (cancelled < 1) await new Promise((r) => setTimeout(r, 10));
  }
  assert.equal(cancelled, 1);
  await client.close();
});
