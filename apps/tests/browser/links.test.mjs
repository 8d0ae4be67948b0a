// Links in the page address, in Chromium: a grant or a device-ID link reaching the host (the loopback peer
// with the host's own encryption code) through a relay stand-in, and what an expired grant leaves.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { selfSignedCertificate } from '../harness/certificates.mjs';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { authSuccess, openPeerPage, RESUME_TOKEN, sessionReady } from '../harness/session.mjs';
import { RelayStandIn } from '../relay/RelayStandIn.mjs';

const NODE = '127.0.4.2';
const HOSTS = { 'ru.orvant.example': NODE };
const DEVICE_ID = '294414422';
const tls = selfSignedCertificate({ dnsNames: Object.keys(HOSTS), ipAddresses: Object.values(HOSTS) });
const grant = (payload) => `grant_${Buffer.from(JSON.stringify(payload)).toString('base64url')}.c2ln`;
const nowSeconds = () => Math.floor(Date.now() / 1000);

describe('links in the page address', () => {
  const suite = peerPageSuite({ hostMap: HOSTS });
  let relay;

  async function relayedPeer() {
    suite.peer = await ProtocolPeer.start();
    relay = await RelayStandIn.start({ host: NODE, port: 443, tls, upstreams: { [DEVICE_ID]: `wss://127.0.0.1:${suite.peer.port}/ws` } });
    suite.relays = [relay];
  }

  const openAt = (path, options = {}) => openPeerPage(suite.browser, suite.peer, { path, serve: { anyPathIsPage: true }, ...options });

  it('logs in with a grant link at once, and a refused grant leaves the address bar without it', async () => {
    await relayedPeer();
    const token = grant({ id: DEVICE_ID, exp: nowSeconds() + 900, gid: 'g' });
    suite.client = await openAt(`/c/${token}`);
    const { page } = suite.client;
    const session = await suite.peer.session();
    const auth = await session.message('auth');
    assert.equal(auth.grantToken, token);
    assert.equal(await page.inputValue('#deviceIdInput'), '294 414 422');
    assert.equal(await page.evaluate(() => localStorage.getItem('orvantLastDeviceId')), DEVICE_ID);
    assert.deepEqual(relay.browserMessages().map((m) => m.type).slice(0, 2), ['connect', 'e2ee_client_hello']);
    await session.sendSealed({ type: 'authResult', success: false, message: 'Invalid or expired session grant' });
    await page.waitForFunction(() => !window.location.href.includes('grant_'));
    assert.equal(await page.evaluate(() => window.location.pathname), `/c/${DEVICE_ID}`);
  });

  it('connects at once with a query ID and a fragment password, and a reload during the session resumes it by token', async () => {
    await relayedPeer();
    suite.client = await openAt(`/?id=${DEVICE_ID}&pwd=ignored#pwd=314159`);
    const { page } = suite.client;
    const first = await suite.peer.session(0);
    assert.equal((await first.message('auth')).password, '314159');
    await page.evaluate(() => { document.getElementById('rememberPassword').checked = false; });
    await first.sendSealed(authSuccess({ deviceID: DEVICE_ID }));
    await first.message('capabilities');
    await first.sendSealed(sessionReady());
    await page.waitForFunction(() => window.__pipeline.state.isStreaming === true);

    await page.goto(`${suite.peer.origin}/c/${DEVICE_ID}`);
    const second = await suite.peer.session(1);
    const auth = await second.message('auth');
    assert.equal(auth.reconnectToken, RESUME_TOKEN);
    assert.equal(auth.password, '', 'no password in the link or the field');
  });

  it('fills the ID from an expired grant and a plain ID link, shows the expiry, and connects to nothing', async () => {
    await relayedPeer();
    const cases = [
      [`/c/${grant({ id: DEVICE_ID, exp: 1 })}`, /The one-time session connection link \(15 minutes\) has expired|Срок действия одноразовой ссылки/],
      [`/c/${DEVICE_ID}`, null],
    ];
    for (const [path, error] of cases) {
      suite.client = await openAt(path, { fakeClock: true });
      const { page } = suite.client;
      await page.waitForFunction(() => document.getElementById('deviceIdInput').value !== '');
      await page.clock.runFor(2000);
      assert.equal(await page.inputValue('#deviceIdInput'), '294 414 422');
      assert.equal(await page.locator('#tabBtnId').getAttribute('aria-selected'), 'true');
      if (error) assert.match(await page.locator('#errorMessage').textContent(), error);
      else assert.equal(await page.locator('#errorMessage').isVisible(), false);
      assert.equal(await page.evaluate(() => window.__pipeline.state.ws), null);
      await page.waitForFunction(() => document.activeElement?.id === 'password');
      await suite.client.close();
      suite.client = null;
    }
    assert.deepEqual(relay.browserMessages(), []);
  });
});
