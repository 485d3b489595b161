// A server on the official TypeScript MCP SDK that does what vantrel-tool's get_effort does (one
// backend read per call), for the load benchmark's side-by-side figures. Streamable HTTP on
// 127.0.0.1 at a port the system picks, answered as JSON; the backend from BACKEND_URL, the
// time-out from TIMEOUT_SECONDS. Its modules come from tests/e2e/node_modules (scripts/setup).
//
//   node bench/ts_sdk_server.mjs   (prints "listening on 127.0.0.1:<port>" on standard error)

import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const e2e = fileURLToPath(new URL('../tests/e2e/package.json', import.meta.url));
const require = createRequire(e2e);
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StreamableHTTPServerTransport } = require('@modelcontextprotocol/sdk/server/streamableHttp.js');
const { isInitializeRequest } = require('@modelcontextprotocol/sdk/types.js');
const { z } = require('zod');

const backend = process.env.BACKEND_URL;
const timeoutMs = Number(process.env.TIMEOUT_SECONDS ?? '30') * 1000;
const token = process.env.ACCESS_TOKEN ?? '';
const transports = new Map();

const answer = (value) => ({ content: [{ type: 'text', text: JSON.stringify(value, null, 2) }] });

function sessionServer() {
  const server = new McpServer({ name: 'ts-sdk-bench', version: '1.0.0' });
  server.tool('get_effort', { effort_id: z.string() }, async ({ effort_id: id }) => {
    try {
      const reply = await fetch(`${backend}/api/efforts/${encodeURIComponent(id)}`, {
        headers: { authorization: `Bearer ${token}`, accept: 'application/json' },
        signal: AbortSignal.timeout(timeoutMs),
      });
      const text = await reply.text();
      if (!reply.ok) return answer({ error: `API error ${reply.status}: ${text}` });
      return answer(JSON.parse(text));
    } catch (error) {
      return answer({ error: `Network error: ${error.message}` });
    }
  });
  return server;
}

const listener = http.createServer(async (request, response) => {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  const body = chunks.length > 0 ? JSON.parse(Buffer.concat(chunks).toString()) : undefined;
  let transport = transports.get(request.headers['mcp-session-id']);
  if (!transport && body && isInitializeRequest(body)) {
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      enableJsonResponse: true,
      onsessioninitialized: (id) => transports.set(id, transport),
    });
    await sessionServer().connect(transport);
  }
  if (!transport) {
    response.writeHead(404).end();
    return;
  }
  await transport.handleRequest(request, response, body);
});
listener.listen(0, '127.0.0.1', () => console.error(`listening on 127.0.0.1:${listener.address().port}`));
