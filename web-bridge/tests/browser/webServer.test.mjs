// The browser client served by the real web server (orvant-web-server-peer, ORVANT_WEB_SERVER_PEER): the
// page loads over HTTPS with the server's self-description in it, the discovery routes answer, and a
// WebSocket carries text and binary both ways.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { assertNoOutsideRequests, guardedContext, launchBrowser } from '../../../apps/tests/harness/browser.mjs';

const PEER = process.env.ORVANT_WEB_SERVER_PEER ?? '';

function startServer(stateFolder, edition) {
  const child = spawn(PEER, [stateFolder, edition], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const port = new Promise((resolve, reject) => {
    lines.once('line', (line) => resolve(JSON.parse(line).port));
    child.once('exit', (code) => reject(new Error(`the server ended with ${code}`)));
  });
  return { child, port };
}

describe('the client served by the web server', () => {
  let browser;
  let server;
  let origin;
  let stateFolder;

  before(async () => {
    assert.ok(PEER, 'ORVANT_WEB_SERVER_PEER is not set');
    stateFolder = mkdtempSync(path.join(tmpdir(), 'orvant-web-state-'));
    server = startServer(stateFolder, 'ru');
    origin = `https://127.0.0.1:${await server.port}`;
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    server?.child.stdin.end();
    rmSync(stateFolder, { recursive: true, force: true });
  });

  it('loads the page with its configuration, probes, lists the host and talks over a WebSocket', async () => {
    const { context, violations } = await guardedContext(browser);
    const page = await context.newPage();
    const response = await page.goto(`${origin}/`);
    assert.equal(response.status(), 200);
    assert.equal(response.headers()['content-type'], 'text/html; charset=utf-8');
    await page.waitForFunction(() => window.__APP_JS_LOADED__ === true);
    const config = await page.evaluate(() => window.__SERVER_CONFIG__);
    assert.equal(config.serverName, 'Browser test host');
    assert.equal(config.service, 'OrvantServer');

    const answers = await page.evaluate(async () => {
      const probe = await (await fetch('/api/probe', { cache: 'no-store' })).json();
      const peers = await (await fetch('/api/lan-servers', { cache: 'no-store' })).json();
      const missing = (await fetch('/nothing-here')).status;
      return { probe, peers, missing };
    });
    assert.equal(answers.probe.serverUUID, 'BROWSER-TEST-HOST');
    assert.equal(answers.peers.length, 1);
    assert.equal(answers.peers[0].isSelf, true);
    assert.equal(answers.missing, 404);

    const echoed = await page.evaluate(
      (url) =>
        new Promise((resolve, reject) => {
          const socket = new WebSocket(url);
          socket.binaryType = 'arraybuffer';
          const seen = [];
          socket.onopen = () => {
            socket.send(JSON.stringify({ type: 'ping', timestamp: 1 }));
            socket.send(new Uint8Array([1, 2, 3, 250]));
          };
          socket.onmessage = (event) => {
            seen.push(typeof event.data === 'string' ? JSON.parse(event.data) : [...new Uint8Array(event.data)]);
            if (seen.length === 2) {
              socket.close();
              resolve(seen);
            }
          };
          socket.onerror = () => reject(new Error('the WebSocket failed'));
        }),
      `${origin.replace('https', 'wss')}/ws`,
    );
    assert.deepEqual(echoed, [{ type: 'echo', text: '{"type":"ping","timestamp":1}' }, [1, 2, 3, 250]]);
    await context.close();
    assertNoOutsideRequests(violations);

    // The page's own log lines reached the owner-only client log.
    assert.match(readFileSync(path.join(stateFolder, 'client_debug.txt'), 'utf8'), /Web client initialized on: /);
  });
});
