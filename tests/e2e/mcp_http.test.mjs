// The official MCP client against vantrel-tool over streamable HTTP, several sessions at once.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { LoggingMessageNotificationSchema } from '@modelcontextprotocol/sdk/types.js';

import { exitOf, recording, startHttpServer, tempAppData } from './mcp_support.mjs';

const text = (result) => result.content[0].text;

async function connect(port, log = []) {
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`));
  const client = new Client({ name: 'e2e-http', version: '1.0.0' });
  await client.connect(recording(transport, log));
  return { client, transport, log };
}

test('several HTTP sessions at once, each with its own context', async () => {
  const appData = tempAppData();
  const server = await startHttpServer(appData);
  const secretFile = path.join(appData, 'vantrel-tool', 'runtime', `${server.port}.secret`);
  try {
    const sessions = await Promise.all([0, 1, 2, 3, 4].map(async () => {
      const log = [];
      return connect(server.port, log);
    }));
    // Serving starts once the secret file is written.
    assert.equal(fs.readFileSync(secretFile, 'utf8'), server.secret);
    const ids = new Set(sessions.map((s) => s.transport.sessionId));
    assert.equal(ids.size, 5);

    for (const { client, transport, log } of sessions) {
      const init = log.find((m) => m.result?.protocolVersion);
      assert.equal(init.result.protocolVersion, '2025-06-18');
      assert.equal(transport.protocolVersion, '2025-06-18');
      assert.equal(JSON.stringify(init.result.capabilities), '{"tools":{}}');
      assert.deepEqual(init.result.serverInfo, { name: 'pelk', version: '1.3.0' });
      const instructions = client.getInstructions();
      assert.equal(Buffer.byteLength(instructions, 'utf8'), 8924);
      assert.equal(instructions.match(/\r\n/g).length, 189);
    }

    await Promise.all(sessions.map(({ client }, i) => client.callTool({ name: 'set_effort', arguments: { effort_id: `effort-${i}` } })));
    const seen = await Promise.all(sessions.map(({ client }) => client.callTool({ name: 'get_effort', arguments: {} })));
    assert.deepEqual(seen.map(text), sessions.map((_, i) => `effort-${i}`));

    const { client } = sessions[0];
    const { tools } = await client.listTools();
    assert.ok(tools.some((t) => t.name === 'echo'));
    assert.deepEqual(await client.ping(), {});
    assert.equal(text(await client.callTool({ name: 'echo', arguments: { text: 'über' } })), 'über');

    // Calls of one session and of several sessions run at the same time.
    const together = await Promise.all([
      ...sessions.map(({ client: c }) => c.callTool({ name: 'rendezvous', arguments: { group: 'http', count: 7 } })),
      client.callTool({ name: 'rendezvous', arguments: { group: 'http', count: 7 } }),
      client.callTool({ name: 'rendezvous', arguments: { group: 'http', count: 7 } }),
    ]);
    assert.deepEqual(together.map(text), Array(7).fill('met'));

    // A notification sent while a call runs reaches the client before the call's answer.
    const logs = [];
    client.setNotificationHandler(LoggingMessageNotificationSchema, (n) => { logs.push(n.params.data); });
    assert.equal(text(await client.callTool({ name: 'log_message', arguments: { text: 'working' } })), 'logged');
    assert.deepEqual(logs, ['working']);

    // An ended session is refused with the JSON-RPC error that asks for a new connection.
    const ended = sessions[1].transport.sessionId;
    await sessions[1].transport.terminateSession();
    const reply = await fetch(`http://127.0.0.1:${server.port}/mcp`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream', 'mcp-session-id': ended },
      body: JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'ping' }),
    });
    assert.equal(reply.status, 404);
    const body = await reply.json();
    assert.equal(body.error.code, -32001);
    assert.equal(body.id, null);
    assert.match(body.error.message, /^vantrel-tool session is no longer valid\./);

    await Promise.all(sessions.map(({ client: c }) => c.close()));
  } finally {
    server.child.kill('SIGINT');
  }
  assert.equal(await exitOf(server.child), 0);
  assert.equal(fs.existsSync(secretFile), false);
  assert.equal(server.stdout(), `VANTREL_LOCAL_SECRET=${server.secret}\n`);
});
