// End to end in Chromium: the real host program started on a display of the test's own, the client it
// serves loaded in headless Chromium; what the viewer sees is what the display shows, what it types and
// clicks arrives at the test window, the desktop's clipboard reaches the page, and nothing secret reaches
// a log (Chromium's own among them).
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import { describe, it } from 'node:test';
import { assertCleanLogs } from './harness/audit.mjs';
import { startServerProgram } from './harness/host.mjs';
import { hostOnDesktop } from './harness/suite.mjs';
import { xClipboard } from './harness/xclipboard.mjs';
import { logIn, openViewer, showsAndTakesInput } from './harness/viewerPage.mjs';

describe('orvant-server in Chromium', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  const resumeTokens = new Set();
  const suite = hostOnDesktop({
    startHost: (desktop) => startServerProgram({ desktop, password, slot: 1 }),
    // Chromium's log goes with the host's, so the log checks read it too.
    browser: ({ host }) => ({ hostMap: {}, extraArgs: ['--enable-logging', `--log-file=${path.join(host.home, 'chromium.log')}`, '--v=0'] }),
    extras: ({ desktop }) => ({ clipboard: xClipboard(desktop.display) }),
  });

  // The page's remembered resume tokens (one per device ID), which no log line may hold either.
  async function keepResumeTokens(page) {
    const tokens = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('orvantResumeToken_')).map((k) => localStorage.getItem(k)));
    for (const token of tokens) resumeTokens.add(token);
  }

  it('logs in with the password, shows the display, types and clicks into its window and gets its clipboard', async () => {
    const { host, browser, desktop, clipboard } = suite;
    const viewer = await openViewer(browser, `${host.origin}/`);
    try {
      await logIn(viewer.page, { password });
      const copied = `on the desktop ${randomBytes(4).toString('hex')}`;
      clipboard.own(copied);
      await showsAndTakesInput(viewer.page, desktop);
      // Ctrl+C in the page brought the desktop's clipboard to it.
      await viewer.page.waitForFunction((text) => document.getElementById('clipboardText')?.value === text, copied);
      await keepResumeTokens(viewer.page);
    } finally {
      await viewer.close();
    }
    assert.deepEqual(viewer.failed.filter((f) => !/^(https|wss):\/\/127\.0\.0\.1/.test(f)), []);
  });

  it('leaves no secret in any log line and no refused attempt beyond loopback', () => {
    assert.ok(resumeTokens.size >= 1, 'the host gave the page a resume token');
    assert.ok(suite.host.logLines().some(({ source }) => source === 'chromium.log'), "Chromium's log is among the lines checked");
    assertCleanLogs(suite.host, { password, tokens: [...resumeTokens] });
  });
});
