// A real Socket.IO 4 server for the realtime client's end-to-end tests, behind a TCP relay that
// can drop or stall the client's connections.
//
//   node socketio_server.mjs '<json options>'
//
// Options: transports (default ["polling", "websocket"]), pingInterval, pingTimeout, path
// (default "/socket.io/"), addTrailingSlash (default true), tls {key, cert} (file paths),
// refuseAuth (a CONNECT_ERROR message), backend (a base URL: every request outside the Socket.IO
// path is passed there as it came, so one address serves a program's REST calls and its channels).
// Writes one JSON object per line on standard output: {"event":"listening","port":N} first, then
// what the server sees. Reads one JSON command per line on standard input and answers each with
// {"event":"done","cmd":...} once carried out. Ends when standard input closes.

import { createServer as createHttpServer, request as httpRequest } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { createServer as createTcpServer, connect as tcpConnect } from "node:net";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { Server } from "socket.io";

const options = JSON.parse(process.argv[2] ?? "{}");
const report = (obj) => process.stdout.write(JSON.stringify(obj) + "\n");

// Socket.IO answers its own path and hands every other request to this listener.
const toBackend = options.backend
  ? (req, res) => {
      const target = new URL(req.url, options.backend);
      const upstream = httpRequest(target, { method: req.method, headers: { ...req.headers, host: target.host } }, (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      });
      upstream.on("error", (e) => {
        res.writeHead(502);
        res.end(String(e));
      });
      req.pipe(upstream);
    }
  : undefined;

const httpServer = options.tls
  ? createHttpsServer({ key: readFileSync(options.tls.key), cert: readFileSync(options.tls.cert) }, toBackend)
  : createHttpServer(toBackend);

let refuseHandshakes = 0;
const io = new Server(httpServer, {
  path: options.path ?? "/socket.io/",
  addTrailingSlash: options.addTrailingSlash ?? true,
  transports: options.transports ?? ["polling", "websocket"],
  pingInterval: options.pingInterval ?? 25000,
  pingTimeout: options.pingTimeout ?? 20000,
  allowRequest: (req, callback) => {
    const refused = refuseHandshakes > 0;
    if (refused) refuseHandshakes -= 1;
    report({ event: "handshake", at: Date.now(), url: req.url, headers: req.headers, refused });
    callback(refused ? "refused" : null, !refused);
  },
});

if (options.refuseAuth) {
  io.use((socket, next) => next(new Error(options.refuseAuth)));
}

io.engine.on("connection", (raw) => {
  report({ event: "engine_connection", id: raw.id, transport: raw.transport.name });
  raw.on("packet", (packet) =>
    report({ event: "packet", id: raw.id, type: packet.type, data: typeof packet.data === "string" ? packet.data : null }),
  );
  raw.on("upgrade", (transport) => report({ event: "upgrade", id: raw.id, transport: transport.name }));
  raw.on("close", (reason) => report({ event: "engine_close", id: raw.id, reason }));
});

io.on("connection", (socket) => {
  report({ event: "connection", id: socket.id, auth: socket.handshake.auth, transport: socket.conn.transport.name });
  socket.on("disconnect", (reason) => report({ event: "disconnect", id: socket.id, reason }));
});

// The relay: every client connection is piped to the server; "drop" destroys them all, "stall"
// makes the existing ones swallow every byte from then on.
const pairs = new Set();
const relay = createTcpServer((client) => {
  const pair = { client, upstream: tcpConnect(httpServer.address().port, "127.0.0.1"), stalled: false };
  pairs.add(pair);
  client.on("data", (d) => pair.stalled || pair.upstream.write(d));
  pair.upstream.on("data", (d) => pair.stalled || client.write(d));
  const end = () => {
    pairs.delete(pair);
    client.destroy();
    pair.upstream.destroy();
  };
  client.on("close", end);
  client.on("error", end);
  pair.upstream.on("close", end);
  pair.upstream.on("error", end);
});

const toArgs = (args) =>
  (args ?? []).map((a) => (a && typeof a === "object" && typeof a.$binary === "string" ? Buffer.from(a.$binary, "base64") : a));

const commands = {
  emit: (c) => io.emit(c.name, ...toArgs(c.args)),
  emit_sequence: (c) => {
    for (let i = 0; i < c.count; i += 1) io.emit(c.name, i);
  },
  raw: (c) => {
    for (const socket of io.of("/").sockets.values()) socket.conn.write(c.data);
  },
  disconnect: () => {
    for (const socket of io.of("/").sockets.values()) socket.disconnect(true);
  },
  drop: () => {
    for (const pair of [...pairs]) {
      pair.client.destroy();
      pair.upstream.destroy();
    }
  },
  stall: () => {
    for (const pair of pairs) pair.stalled = true;
  },
  refuse_handshakes: (c) => {
    refuseHandshakes = c.count;
  },
};

httpServer.listen(0, "127.0.0.1", () => {
  relay.listen(0, "127.0.0.1", () => {
    report({ event: "listening", port: relay.address().port });
    const input = createInterface({ input: process.stdin });
    input.on("line", (line) => {
      if (!line.trim()) return;
      const command = JSON.parse(line);
      commands[command.cmd](command);
      report({ event: "done", cmd: command.cmd, at: Date.now() });
    });
    input.on("close", () => process.exit(0));
  });
});
