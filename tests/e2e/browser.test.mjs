// End to end in Chromium: the real host program started on a display of the test's own, the client it
// serves loaded in headless Chromium, directly and through the relay stand-in; what the viewer sees is what the display
// shows, what it types and clicks arrives at the test window, and nothing secret reaches a log.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from '../../Apps/tests/harness/browser.mjs';
import { selfSignedCertificate } from '../../Apps/tests/harness/certificates.mjs';
import { assertLoopbackNamespace } from '../../Apps/tests/harness/loopback.mjs';
import { RelayStandIn } from '../../Apps/tests/relay/RelayStandIn.mjs';
import { assertCleanLogs } from './harness/audit.mjs';
import { startDesktop } from './harness/desktop.mjs';
import { startServerProgram } from './harness/host.mjs';
import { xClipboard } from './harness/xclipboard.mjs';
import { logIn, openViewer, pointOnPicture, waitForPattern } from './harness/viewerPage.mjs';

const RELAY_HOSTS = { 'ru.orvant.example': '127.0.3.2', 'global.orvant.example': '127.0.3.3' };
const DEVICE_ID = '517204963';

describe('orvant-server in Chromium', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  const resumeTokens = new Set();
  let desktop;
  let host;
  let browser;
  let chromiumLog;
  let clipboard;

  before(async () => {
    assertLoopbackNamespace();
    desktop = await startDesktop();
    host = await startServerProgram({ desktop, password, slot: 1 });
    clipboard = xClipboard(desktop.display);
    chromiumLog = mkdtempSync(path.join(tmpdir(), 'orvant-e2e-chromium-'));
    browser = await launchBrowser({
      hostMap: RELAY_HOSTS,
      extraArgs: ['--enable-logging', `--log-file=${path.join(chromiumLog, 'chromium.log')}`, '--v=0'],
    });
  });
  after(async () => {
    await clipboard?.close();
    await browser?.close();
    await host?.close();
    await desktop?.close();
    if (chromiumLog) rmSync(chromiumLog, { recursive: true, force: true });
  });

  // The page's remembered resume tokens (one per device ID), which no log line may hold either.
  async function keepResumeTokens(page) {
    const tokens = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('orvantResumeToken_')).map((k) => localStorage.getItem(k)));
    for (const token of tokens) resumeTokens.add(token);
  }

  // Logged in and showing the desktop: a click at a quarter across and down reaches the test window
  // there, typed text arrives key by key, Ctrl+C arrives as Control+C (this client's Ctrl is the
  // host's command key, which is Control here) and brings the desktop's clipboard to the page.
  async function useTheDesktop(page) {
    const copied = `on the desktop ${randomBytes(4).toString('hex')}`;
    clipboard.own(copied);
    const samples = await waitForPattern(page);
    assert.equal(samples.length, 4);

    let mark = desktop.events.lines.length;
    const target = await pointOnPicture(page, 0.25, 0.25);
    await page.mouse.click(target.x, target.y);
    const press = await desktop.events.waitFor((e) => e.type === 'button' && e.press, 'a button press on the test window', { from: mark });
    assert.equal(press.button, 1);
    assert.ok(Math.abs(press.x - desktop.width / 4) <= 3 && Math.abs(press.y - desktop.height / 4) <= 3,
      `the click landed at ${press.x},${press.y}`);
    await desktop.events.waitFor((e) => e.type === 'button' && !e.press, 'the button release', { from: mark });

    mark = desktop.events.lines.length;
    await page.keyboard.type('hi');
    await desktop.events.waitFor((e) => e.type === 'key' && !e.press && e.keysym === 'i', 'the typed text', { from: mark });
    const typed = desktop.since(mark, 'key').filter((e) => e.press).map((e) => e.keysym);
    assert.deepEqual(typed, ['h', 'i']);

    mark = desktop.events.lines.length;
    await page.keyboard.press('Control+KeyC');
    const copy = await desktop.events.waitFor((e) => e.type === 'key' && e.press && e.keysym === 'c', 'Control+C', { from: mark });
    assert.equal(copy.control, true, 'C arrives with Control held');
    assert.equal(copy.alt, false);
    await desktop.events.waitFor((e) => e.type === 'key' && !e.press && /^Control/.test(e.keysym), 'Control released', { from: mark });
    await page.waitForFunction((text) => document.getElementById('clipboardText')?.value === text, copied);
    await keepResumeTokens(page);
  }

  it('logs in with the password, shows the display, types and clicks into its window and gets its clipboard', async () => {
    const viewer = await openViewer(browser, `${host.origin}/`);
    try {
      await logIn(viewer.page, { password });
      await useTheDesktop(viewer.page);
    } finally {
      await viewer.close();
    }
    assert.deepEqual(viewer.failed.filter((f) => !/^(https|wss):\/\/127\.0\.0\.1/.test(f)), []);
  });

  it('does the same through a relay node on loopback, connecting by device ID', async () => {
    const tls = selfSignedCertificate({ dnsNames: Object.keys(RELAY_HOSTS), ipAddresses: Object.values(RELAY_HOSTS) });
    // Both of the edition's nodes, as in service: a loaded machine may let the page's open watchdog move
    // it on to the second.
    const upstreams = { [DEVICE_ID]: `wss://127.0.0.1:${host.httpsPort}/ws` };
    const relays = [];
    try {
      for (const node of Object.values(RELAY_HOSTS)) relays.push(await RelayStandIn.start({ host: node, port: 443, tls, upstreams }));
      const viewer = await openViewer(browser, `${host.origin}/`);
      try {
        await logIn(viewer.page, { password, deviceId: DEVICE_ID });
        await useTheDesktop(viewer.page);
        const firstFromBrowser = relays.map((relay) => relay.events.find((e) => e.side === 'browser' && e.kind === 'in')?.msg?.type);
        assert.ok(firstFromBrowser.includes('connect'), 'the page connected through a relay node');
        assert.ok(firstFromBrowser.every((type) => type === undefined || type === 'connect'), 'connect comes first');
        assert.ok(!relays.some((relay) => JSON.stringify(relay.events).includes(password)), 'the password never crossed a relay in clear');
      } finally {
        await viewer.close();
      }
    } finally {
      await Promise.all(relays.map((relay) => relay.close()));
    }
  });

  it('leaves no secret in any log line and no refused attempt beyond loopback', () => {
    assert.ok(resumeTokens.size >= 1, 'the host gave the page a resume token');
    const chromiumLines = readFileSync(path.join(chromiumLog, 'chromium.log'), 'utf8').split('\n').map((line) => ({ source: 'chromium', line }));
    assertCleanLogs(host, { password, tokens: [...resumeTokens], otherLines: chromiumLines });
  });
});
