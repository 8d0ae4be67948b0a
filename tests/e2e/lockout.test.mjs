// Lock-out end to end: wrong passwords from three clients (a native viewer and two browsers) lock every
// login of the host out, the right password included, until the lock-out has run out; the host's
// lock-out clock is moved by the test instead of waiting 300 s.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from '../../Apps/tests/harness/browser.mjs';
import { assertLoopbackNamespace } from '../../Apps/tests/harness/loopback.mjs';
import { assertCleanLogs } from './harness/audit.mjs';
import { startDesktop } from './harness/desktop.mjs';
import { closeAll } from './harness/lines.mjs';
import { startWebHost } from './harness/host.mjs';
import { connectNativeViewer } from './harness/nativeViewer.mjs';
import { logIn, openViewer, waitForPattern } from './harness/viewerPage.mjs';

const WRONG = /Invalid server password/;
const LOCKED = /Access temporarily locked/;

describe('the host after wrong passwords', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  const wrong = `wrong-${randomBytes(6).toString('hex')}`;
  let desktop;
  let host;
  let browser;

  before(async () => {
    assertLoopbackNamespace();
    desktop = await startDesktop();
    // The global client names a lock-out from the host's English answer.
    host = await startWebHost({ desktop, password, native: true, edition: 'global' });
    browser = await launchBrowser({ hostMap: {} });
  });
  after(async () => {
    await closeAll(browser, host, desktop);
  });

  // Logs a page in and resolves with the error it then shows, or with null once the picture is there.
  async function attempt(viewer, secret) {
    await logIn(viewer.page, { password: secret });
    const shown = await Promise.race([
      viewer.page.locator('#errorMessage').filter({ hasText: /\S/ }).waitFor({ timeout: 60000 }).then(() => 'error'),
      waitForPattern(viewer.page).then(() => 'picture'),
    ]);
    return shown === 'error' ? viewer.page.locator('#errorMessage').textContent() : null;
  }

  it('locks every client out after three wrong passwords and lets the right one in once the lock-out ends', async () => {
    const first = await openViewer(browser, `${host.origin}/`);
    const second = await openViewer(browser, `${host.origin}/`);
    try {
      const native = await connectNativeViewer(host, wrong);
      assert.equal(native.login.login, 'refused');
      await native.viewer.close();
      assert.match(await attempt(first, wrong), WRONG);
      assert.match(await attempt(second, wrong), WRONG);

      // Locked: the right password is refused everywhere.
      const lockedNative = await connectNativeViewer(host, password);
      assert.equal(lockedNative.login.login, 'refused');
      await lockedNative.viewer.close();
      assert.match(await attempt(first, password), LOCKED);

      await host.advanceClock(301);
      const { viewer, login } = await connectNativeViewer(host, password);
      try {
        assert.equal(login.login, 'accepted');
        await viewer.waitForPattern();
      } finally {
        await viewer.close();
      }
      assert.equal(await attempt(second, password), null, 'the browser shows the desktop');
    } finally {
      await first.close();
      await second.close();
    }
  });

  it('leaves no secret in any log line and no refused attempt beyond loopback', () => {
    assertCleanLogs(host, { password, tokens: [wrong] });
  });
});
