// Lock-out end to end on the real host program: wrong passwords from three clients (a native viewer and
// two browsers) lock every login out, the right password included, until the lock-out has run out; the
// test moves the host's logins' clock instead of waiting 300 s.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe, it } from 'node:test';
import { assertCleanLogs } from './harness/audit.mjs';
import { startServerProgram } from './harness/host.mjs';
import { connectNativeViewer } from './harness/nativeViewer.mjs';
import { hostOnDesktop } from './harness/suite.mjs';
import { logIn, openViewer, waitForPattern } from './harness/viewerPage.mjs';

// The titles the (ru) client gives a wrong password and a lock-out, which it tells apart by the host's text.
const WRONG = /Неверный пароль сервера/;
const LOCKED = /Доступ временно заблокирован/;

describe('orvant-server after wrong passwords', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  const wrong = `wrong-${randomBytes(6).toString('hex')}`;
  const suite = hostOnDesktop({ startHost: (desktop) => startServerProgram({ desktop, password, slot: 3 }), browser: { hostMap: {} } });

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
    const { host, browser } = suite;
    const first = await openViewer(browser, `${host.origin}/`);
    const second = await openViewer(browser, `${host.origin}/`);
    try {
      const native = await connectNativeViewer(host, wrong);
      assert.equal(native.login.login, 'refused');
      await native.viewer.close();
      assert.match(await attempt(first, wrong), WRONG);
      assert.match(await attempt(second, wrong), LOCKED, 'the third wrong password starts the lock-out');

      // Locked: the right password is refused everywhere.
      const lockedNative = await connectNativeViewer(host, password);
      assert.equal(lockedNative.login.login, 'refused');
      await lockedNative.viewer.close();
      assert.match(await attempt(first, password), LOCKED);

      host.advanceClock(301);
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
    assertCleanLogs(suite.host, { password, tokens: [wrong] });
  });
});
