// End to end in Chromium: the real host program started on a display of the test's own, the client it
// serves loaded in headless Chromium; what the viewer sees is what the display shows, what it types and
// clicks arrives at the test window, the desktop's clipboard reaches the page, and nothing secret reaches
// a log.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from '../../Apps/tests/harness/browser.mjs';
import { assertLoopbackNamespace } from '../../Apps/tests/harness/loopback.mjs';
import { assertCleanLogs } from './harness/audit.mjs';
import { startDesktop } from './harness/desktop.mjs';
import { closeAll } from './harness/lines.mjs';
import { startServerProgram } from './harness/host.mjs';
import { xClipboard } from './harness/xclipboard.mjs';
import { logIn, openViewer, showsAndTakesInput } from './harness/viewerPage.mjs';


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
      hostMap: {},
      extraArgs: ['--enable-logging', `--log-file=${path.join(chromiumLog, 'chromium.log')}`, '--v=0'],
    });
  });
  after(async () => {
    try {
      await closeAll(clipboard, browser, host, desktop);
    } finally {
      if (chromiumLog) rmSync(chromiumLog, { recursive: true, force: true });
    }
  });

  // The page's remembered resume tokens (one per device ID), which no log line may hold either.
  async function keepResumeTokens(page) {
    const tokens = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('orvantResumeToken_')).map((k) => localStorage.getItem(k)));
    for (const token of tokens) resumeTokens.add(token);
  }

  // Logged in and showing the desktop, clicking and typing into it; Ctrl+C also brings the desktop's
  // clipboard to the page.
  async function useTheDesktop(page) {
    const copied = `on the desktop ${randomBytes(4).toString('hex')}`;
    clipboard.own(copied);
    await showsAndTakesInput(page, desktop);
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

  it('leaves no secret in any log line and no refused attempt beyond loopback', () => {
    assert.ok(resumeTokens.size >= 1, 'the host gave the page a resume token');
    const chromiumLines = readFileSync(path.join(chromiumLog, 'chromium.log'), 'utf8').split('\n').map((line) => ({ source: 'chromium', line }));
    assertCleanLogs(host, { password, tokens: [...resumeTokens], otherLines: chromiumLines });
  });
});
