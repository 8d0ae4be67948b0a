// The client's end-to-end encryption, login and session messages in Chromium, against the host's real
// encryption code on a loopback peer.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { accessUnitFrame, configFrame, encodeTestStream } from '../harness/h264Stream.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { authSuccess, openPeerPage, RESUME_TOKEN, sessionReady, streamingSession, submitLogin } from '../harness/session.mjs';

describe('encrypted session', () => {
  const suite = peerPageSuite();
  let stream;

  before(() => {
    stream = encodeTestStream({ frames: 3, keyInterval: 10 });
  });

  const storage = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
  const errorText = (page) => page.locator('#errorMessage').textContent();

  it('logs in sealed, with counters from 1 in call order, and pins the host key at first use', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer);
    const { page } = suite.client;
    await submitLogin(page, '314159');
    const session = await suite.peer.session();
    const auth = await session.message('auth');
    assert.deepEqual(session.received[0].type, 'e2ee_client_hello');
    assert.equal(session.received[0].sealed, false);
    assert.deepEqual({ ...auth }, { type: 'auth', password: '314159', sealed: true, counter: 1 });
    assert.equal(await storage(page, `orvantHostKey_127.0.0.1:${suite.peer.port}`), session.hostIdentityKey);
    assert.equal(await page.locator('#e2eeBadge').isVisible(), true);

    await session.sendSealed(authSuccess({ deviceID: '294 414 422' }));
    const capabilities = await session.message('capabilities');
    assert.equal(capabilities.counter, 2);
    assert.equal(capabilities.codec, 'h264');
    assert.equal(await storage(page, 'orvantResumeToken_294414422'), RESUME_TOKEN);
    assert.equal(await storage(page, 'hasConnectedViaIp'), 'true', 'a direct login that reports a device ID');

    await session.sendSealed(sessionReady());
    await session.waitFor((s) => s.received.find((m) => m.type === 'setServerCursor'), 'setServerCursor');
    const sealed = session.received.filter((m) => m.sealed);
    assert.ok(sealed.every((m) => m.type !== '(refused)'), 'the host opened every message');
    assert.deepEqual(sealed.map((m) => m.counter), sealed.map((_, i) => i + 1));
    assert.equal(await page.locator('#loginOverlay').isVisible(), false);
  });

  it('refuses an unsigned hello, a malformed key and a key other than the pinned one, before any credential', async () => {
    const cases = [
      [{ hello: 'unsigned' }, null],
      [{ identityKey: btoa('k'.repeat(31)) }, null],
      [{}, 'pin another key'],
    ];
    for (const [options, pinOther] of cases) {
      suite.peer = await ProtocolPeer.start(options);
      const init = pinOther
        ? (p) => p.addInitScript((port) => localStorage.setItem(`orvantHostKey_127.0.0.1:${port}`, btoa('x'.repeat(32))), suite.peer.port)
        : undefined;
      suite.client = await openPeerPage(suite.browser, suite.peer, { init });
      const { page } = suite.client;
      await submitLogin(page);
      const session = await suite.peer.session();
      await session.waitFor((s) => s.closed, 'the socket to close');
      assert.match(await errorText(page), /Ошибка безопасности: подпись хоста не подтверждена/);
      assert.deepEqual(session.received.map((m) => m.type), ['e2ee_client_hello']);
      await suite.closeAll();
    }
  });

  it('drops replayed and unsealed host messages and frames', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer);
    const { page } = suite.client;
    const session = await streamingSession(page, suite.peer);
    const viewOnly = () => page.evaluate(() => window.__pipeline.state.isViewOnly);
    const frames = () => page.evaluate(() => window.__pipeline.video.videoCounters());

    await session.sendSealed({ type: 'viewOnlyChanged', enabled: true });
    await page.waitForFunction(() => window.__pipeline.state.isViewOnly === true);
    await session.sendSealed({ type: 'viewOnlyChanged', enabled: false });
    await page.waitForFunction(() => window.__pipeline.state.isViewOnly === false);
    session.replay(-2);
    session.sendPlain({ type: 'viewOnlyChanged', enabled: true });

    await session.sendSealedFrame(configFrame(stream));
    await session.sendSealedFrame(accessUnitFrame(stream.accessUnits[0], 0));
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().frames === 1);
    session.replay(-1);
    session.sendPlainFrame(accessUnitFrame(stream.accessUnits[1], 1));
    session.sendPlainFrame(configFrame(stream));
    await session.sendSealedFrame(accessUnitFrame(stream.accessUnits[1], 1));
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().frames === 2);
    assert.equal(await viewOnly(), false);
    assert.deepEqual([(await frames()).config, (await frames()).frames], [1, 2]);
  });

  it('forgets the stored token and password when the login is refused, with the lock title for a lock-out', async () => {
    const cases = [
      ['global', 'Access Locked for 300 seconds', /⏳ Access temporarily locked\s*Access Locked for 300 seconds/],
      ['ru', 'Доступ заблокирован на 300 секунд', /⏳ Доступ временно заблокирован/],
      ['global', '', /🔑 Invalid server password\s*The entered password does not match/],
    ];
    for (const [edition, error, expected] of cases) {
      suite.peer = await ProtocolPeer.start();
      // A password an earlier client kept in clear: taken, sealed again, and used for the automatic login.
      const init = (p) => p.addInitScript(() => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem('orvantActiveTab', 'lan');
        localStorage.setItem('orvantResumeToken_direct', 'rt_00000000000000000000000000000000');
        localStorage.setItem('orvantPassword', 'old-plain-password');
      });
      suite.client = await openPeerPage(suite.browser, suite.peer, { edition, init });
      const { page } = suite.client;
      const session = await suite.peer.session();
      const auth = await session.message('auth');
      assert.equal(auth.password, 'old-plain-password');
      assert.equal(auth.reconnectToken, 'rt_00000000000000000000000000000000');
      assert.ok(!(await storage(page, 'orvantPassword')).includes('old-plain-password'), 'sealed again');
      await session.sendSealed({ type: 'authResult', success: false, ...(error ? { error } : {}) });
      await session.waitFor((s) => s.closed, 'the socket to close');
      assert.match(await errorText(page), expected);
      assert.equal(await storage(page, 'orvantResumeToken_direct'), null);
      assert.equal(await storage(page, 'orvantPassword'), null);
      assert.equal(await page.inputValue('#password'), '');
      await suite.closeAll();
    }
  });

  it('keeps the remembered password sealed and logs in with it after a reload', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer);
    const { page } = suite.client;
    await submitLogin(page, 'correct horse');
    const first = await suite.peer.session(0);
    await first.message('auth');
    await first.sendSealed(authSuccess());
    await first.message('capabilities');
    await page.waitForFunction(() => localStorage.getItem('orvantPassword') !== null);
    const stored = await storage(page, 'orvantPassword');
    assert.deepEqual(Object.keys(JSON.parse(stored)).sort(), ['data', 'iv']);
    assert.ok(!stored.includes('correct horse'));

    await page.reload();
    await page.waitForFunction(() => window.__APP_JS_LOADED__ === true);
    const second = await suite.peer.session(1);
    const auth = await second.message('auth');
    assert.equal(auth.password, 'correct horse');
    assert.equal(await page.inputValue('#password'), 'correct horse');
  });
});
