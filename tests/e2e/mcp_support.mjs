// Helpers of the MCP end-to-end tests: the program under test, a fresh application-data
// folder per test, and a transport wrapper that records every message the client receives.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The test build of vantrel-tool (the shipped program plus test-only tools), set by CTest.
export const binary = process.env.VANTREL_TEST_TOOL_BINARY;
if (!binary) throw new Error('VANTREL_TEST_TOOL_BINARY is not set (run these tests through ctest)');

export function tempAppData() {
  const base = process.env.VANTREL_TEST_TMP || os.tmpdir();
  fs.mkdirSync(base, { recursive: true });
  return fs.mkdtempSync(path.join(base, 'vantrel-e2e-'));
}

export function childEnv(appData) {
  return { APPDATA: appData, NO_COLOR: '1', VANTREL_POSTHOG_API_KEY: '' };
}

// Wraps a client transport so that every message it delivers is also pushed onto `log`, in
// the order of arrival.
export function recording(transport, log) {
  return {
    start: () => transport.start(),
    send: (message, options) => transport.send(message, options),
    close: () => transport.close(),
    setProtocolVersion: (v) => transport.setProtocolVersion?.(v),
    get sessionId() { return transport.sessionId; },
    get onmessage() { return transport.onmessage; },
    set onmessage(handler) {
      transport.onmessage = (message, extra) => {
        log.push(message);
        handler?.(message, extra);
      };
    },
    get onclose() { return transport.onclose; },
    set onclose(handler) { transport.onclose = handler; },
    get onerror() { return transport.onerror; },
    set onerror(handler) { transport.onerror = handler; },
  };
}

// Starts the program in the HTTP mode on a port the system picks; resolves with the child, the
// port and the secret once it listens.
export function startHttpServer(appData) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--transport', 'http', '--port', '0'], {
      env: { PATH: process.env.PATH, ...childEnv(appData) },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const done = (value) => { clearTimeout(timer); resolve(value); };
    const timer = setTimeout(() => reject(new Error(`server did not start:\n${err}`)), 20000);
    const check = () => {
      const port = err.match(/HTTP MCP server listening on 127\.0\.0\.1:(\d+)/);
      const secret = out.match(/^VANTREL_LOCAL_SECRET=([0-9a-f-]{36})\n/);
      if (port && secret) done({ child, port: Number(port[1]), secret: secret[1], stderr: () => err, stdout: () => out });
    };
    child.stdout.on('data', (d) => { out += d; check(); });
    child.stderr.on('data', (d) => { err += d; check(); });
    child.on('exit', (code) => reject(new Error(`server exited with ${code}:\n${err}`)));
  });
}

export function exitOf(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    child.on('exit', (code) => resolve(code));
  });
}
