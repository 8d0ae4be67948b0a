// Reconnection and the reboot wait in Chromium on the page's fake clock: a session with the loopback peer
// (the host's own encryption code) is lost for good when the peer goes away.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { appLoaded, CLOCK_START, openClientPage } from '../harness/clientPage.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { createServer } from 'node:net';
import { authSuccess, openPeerPage, sessionReady, streamingSession, submitLogin } from '../harness/session.mjs';

// Every WebSocket the page opens, with the page's (fake) time.
const recordSockets = (page) => page.addInitScript(() => {
  window.__socketTimes = [];
  window.__socketUrls = [];
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      window.__socketTimes.push(Date.now());
      window.__socketUrls.push(String(args[0]));
    }
  };
});

describe('reconnection and reboot wait', () => {
  const suite = peerPageSuite();

  const text = (page, id) => page.locator(`#${id}`).textContent();

  it('tries at 1.8 s, 3.6 s, then every 3 s, turns into a reboot wait after 4 attempts and 20 s, and shows the help card at 90 s', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, { fakeClock: true, init: recordSockets });
    const { page } = suite.client;
    await streamingSession(page, suite.peer);
    // Without a remembered direct login every attempt goes to the address (with one, the third and later
    // search the host's known addresses: the discovery tests).
    await page.evaluate(() => {
      document.getElementById('rememberPassword').checked = false;
      localStorage.removeItem('hasConnectedViaIp');
    });
    await suite.peer.close();
    suite.peer = null;
    const pending = () => page.waitForFunction(() => window.__pipeline.state.timers.reconnect !== null);
    await pending();
    const lostAt = await page.evaluate(() => Date.now());
    const attempts = () => page.evaluate((t0) => window.__socketTimes.slice(1).map((t) => t - t0), lostAt);
    // One attempt at a time: the clock moves on only once the page has handled the last failure.
    const nextAttempt = async () => {
      const before = (await attempts()).length;
      while ((await attempts()).length === before) await page.clock.runFor(100);
      return (await attempts()).at(-1);
    };
    const times = [];
    while (times.length < 8) {
      await pending();
      times.push(await nextAttempt());
    }
    assert.deepEqual(times, [1800, 3600, 6600, 9600, 12600, 15600, 18600, 21600]);
    await pending(); // the ninth attempt is scheduled
    await page.waitForFunction(() => !document.getElementById('rebootProgressBanner').classList.contains('hidden'));
    assert.equal(await page.locator('#reconnectBanner').isVisible(), false);
    assert.match(await text(page, 'rebootStageText'), /^Шаг 1\/3: Завершение работы и перезапуск Linux \(21с \/ 90с\) \(попытка 9\)$/);
    assert.equal(await text(page, 'rebootCountdown'), '69s');
    const stored = JSON.parse(await page.evaluate(() => sessionStorage.getItem('orvantRebootState')));
    assert.deepEqual([stored.startTime, stored.isAuthRestart, stored.timeoutSeconds], [lostAt, false, 90]);

    while ((await attempts()).at(-1) < 87000) {
      await pending();
      await nextAttempt();
    }
    await page.clock.runFor(3000);
    await page.waitForFunction(() => !document.getElementById('rebootHelpCard').classList.contains('hidden'));
    assert.equal(await text(page, 'connectionBadge'), 'Таймаут (90с)');
    assert.equal(await page.locator('#rebootProgressBanner').isVisible(), false);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('orvantRebootState')), null);
    assert.equal(await page.locator('#btnRebootVncLink').getAttribute('href'), 'vnc://127.0.0.1:5900');
  });

  it('counts every attempt before a login in one outage: hosts that never answer the handshake or never open, and a direct session comes back at its own address', async () => {
    const seed = 'a5'.repeat(32);
    suite.peer = await ProtocolPeer.start({ identitySeed: seed });
    const { port } = suite.peer;
    suite.client = await openPeerPage(suite.browser, suite.peer, { fakeClock: true, init: recordSockets });
    const { page } = suite.client;
    // Logged in at the address; the host tells its device ID, as the real one does.
    await page.evaluate(() => localStorage.removeItem('hasConnectedViaIp'));
    await submitLogin(page);
    let session = await suite.peer.session();
    await session.message('auth');
    await session.sendSealed(authSuccess({ deviceID: '123456789' }));
    await session.message('capabilities');
    await session.sendSealed(sessionReady());
    await page.waitForFunction(() => window.__pipeline.state.isStreaming === true);
    await page.evaluate(() => localStorage.removeItem('hasConnectedViaIp'));

    const sockets = () => page.evaluate(() => window.__socketUrls.slice(1));
    const attemptCount = async () => (await sockets()).length;
    const scheduled = () => page.evaluate(() => window.__pipeline.state.timers.reconnect !== null);
    const pending = () => page.waitForFunction(() => window.__pipeline.state.timers.reconnect !== null);
    // Moves the clock until the next attempt has started, then until it has failed and the one after it
    // is scheduled (at most 20 s of page time: a reconnection that ended never schedules one).
    const failedAttempt = async () => {
      const before = await attemptCount();
      while ((await attemptCount()) === before) await page.clock.runFor(100);
      for (let waited = 0; waited < 20000 && !(await scheduled()); waited += 100) await page.clock.runFor(100);
      assert.equal(await scheduled(), true, `a next attempt after attempt ${before + 1}`);
    };

    // A host that opens the socket and never answers the handshake.
    suite.peer.setOptions({ hello: 'silent' });
    session.close();
    await pending();
    await failedAttempt();
    await failedAttempt();
    // One that never opens: the address takes the connection and says nothing.
    await suite.peer.close();
    const held = [];
    const hanging = createServer((socket) => held.push(socket));
    await new Promise((resolve) => hanging.listen(port, '127.0.0.1', resolve));
    await failedAttempt();
    await failedAttempt();
    // Four attempts and over 20 s: the reboot wait's banner has taken over from "Reconnecting…".
    assert.deepEqual([await page.locator('#reconnectBanner').isVisible(), await page.locator('#rebootProgressBanner').isVisible()], [false, true]);
    assert.match(await text(page, 'rebootStageText'), /\(попытка 5\)$/);
    const urls = await sockets();
    assert.equal(urls.length, 4);
    assert.deepEqual([...new Set(urls)], [`wss://127.0.0.1:${port}/ws`], 'every attempt went to the address');

    // The host is back on its address; the outage ends with the login.
    for (const socket of held) socket.destroy();
    await new Promise((resolve) => hanging.close(resolve));
    suite.peer = await ProtocolPeer.start({ identitySeed: seed, port });
    const next = suite.peer.session();
    while (suite.peer.sessions.length === 0) await page.clock.runFor(100);
    session = await next;
    await session.message('auth');
    await session.sendSealed(authSuccess({ deviceID: '123456789' }));
    await session.message('capabilities');
    await session.sendSealed(sessionReady());
    await page.waitForFunction(() => window.__pipeline.state.isStreaming === true);
    assert.deepEqual([await page.locator('#reconnectBanner').isVisible(), await page.locator('#rebootProgressBanner').isVisible()], [false, false]);
  });

  it('resumes a wait after a reload at its stage and remaining time, and past its limit shows the help card', async () => {
    const now = CLOCK_START.getTime() + 1000;
    for (const [startedSecondsAgo, stage, remaining] of [[40, /^Шаг 2\/3: Загрузка системы и запуск сетевых служб \(40с \/ 90с\)$/, '50s'], [95, null, null]]) {
      const record = { isRebooting: true, startTime: now - startedSecondsAgo * 1000, timeoutSeconds: 90, target: '127.0.0.1:49383', deviceId: '', isRelay: false, isAuthRestart: true, targetName: 'Studio', ip: '127.0.0.1' };
      suite.client = await openClientPage(suite.browser, {
        fakeClock: true,
        init: (p) => p.addInitScript((r) => sessionStorage.setItem('orvantRebootState', JSON.stringify(r)), record),
      });
      const { page } = suite.client;
      await appLoaded(page);
      if (stage) {
        assert.match(await text(page, 'rebootStageText'), stage);
        assert.equal(await text(page, 'rebootCountdown'), remaining);
        assert.equal(await text(page, 'rebootTargetText'), 'Цель: Studio • 127.0.0.1:49383 • прошло 40с');
        await page.clock.runFor(15000);
        assert.match(await text(page, 'rebootStageText'), /^Шаг 3\/3: Ожидание запуска сервера Orvant…$/);
      } else {
        assert.equal(await page.locator('#rebootHelpCard').isVisible(), true);
        assert.equal(await page.locator('#rebootProgressBanner').isVisible(), false);
      }
      await suite.client.close();
      suite.client = null;
    }
  });

  it('starts the wait as soon as a restart succeeds, and keeps the dialog with the host message when it is refused', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer);
    const { page } = suite.client;
    const session = await streamingSession(page, suite.peer);
    // The members the host sends (it has no disk lock to report, so fileVaultActive is false).
    await session.sendSealed({ type: 'sessionReady', pixelWidth: 640, pixelHeight: 360, macUser: 'ada', fileVaultActive: false, supportsAuthRestart: false });
    await page.waitForFunction(() => document.getElementById('btnAuthRestartTop') !== null);
    await page.click('#btnAuthRestartTop');
    assert.equal(await page.inputValue('#authRestartUser'), 'ada');
    assert.equal(await page.locator('#authRestartFileVaultNote').isVisible(), false);
    await page.click('#btnAuthRestartConfirm');
    assert.equal(await text(page, 'authRestartError'), 'Введите пароль администратора ПК');

    await page.fill('#authRestartPassword', 'sudo-secret');
    await page.press('#authRestartPassword', 'Enter');
    const first = await session.message('authRestart');
    assert.deepEqual([first.username, first.password, first.reopenWindows], ['ada', 'sudo-secret', true]);
    await session.sendSealed({ type: 'authRestartResult', success: false, message: 'Incorrect password' });
    await page.waitForFunction(() => document.getElementById('authRestartError').textContent === 'Incorrect password');
    assert.equal(await page.locator('#authRestartModal').isVisible(), true);
    assert.equal(await page.locator('#rebootProgressBanner').isVisible(), false);

    await page.fill('#authRestartPassword', 'right-one');
    await page.click('#btnAuthRestartConfirm');
    await session.waitFor((s) => s.received.filter((m) => m.type === 'authRestart').length === 2, 'the second request');
    await session.sendSealed({ type: 'authRestartResult', success: true });
    await page.waitForFunction(() => !document.getElementById('rebootProgressBanner').classList.contains('hidden'));
    assert.equal(session.closed ?? false, false, 'the wait runs before the socket closes');
    assert.equal(await page.locator('#authRestartModal').isVisible(), false);
    assert.equal(JSON.parse(await page.evaluate(() => sessionStorage.getItem('orvantRebootState'))).isAuthRestart, true);
  });
});
