// A relayed session in Chromium: the page connects by device ID through both of the edition's relay
// nodes (the relay stand-in on loopback), which pipe the session into the host's own browser endpoint;
// it shows the desktop and its clicks and keys reach the test window. The host is the test host (the
// host's web server and browser sessions): its password check is cheap, where the real program's
// 210,000-iteration verifier on a loaded sanitizer build can outlast the page's relay login watchdog.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from '../../Apps/tests/harness/browser.mjs';
import { selfSignedCertificate } from '../../Apps/tests/harness/certificates.mjs';
import { assertLoopbackNamespace } from '../../Apps/tests/harness/loopback.mjs';
import { RelayStandIn } from '../../Apps/tests/relay/RelayStandIn.mjs';
import { assertCleanLogs } from './harness/audit.mjs';
import { startDesktop } from './harness/desktop.mjs';
import { closeAll } from './harness/lines.mjs';
import { startWebHost } from './harness/host.mjs';
import { logIn, openViewer, showsAndTakesInput } from './harness/viewerPage.mjs';

const RELAY_HOSTS = { 'ru.orvant.example': '127.0.3.2', 'global.orvant.example': '127.0.3.3' };
const DEVICE_ID = '517204963';

describe('a relayed session', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  let desktop;
  let host;
  let browser;

  before(async () => {
    assertLoopbackNamespace();
    desktop = await startDesktop();
    host = await startWebHost({ desktop, password });
    browser = await launchBrowser({ hostMap: RELAY_HOSTS });
  });
  after(async () => {
    await closeAll(browser, host, desktop);
  });

  it('connects by device ID through a relay node on loopback, shows the desktop and takes its input', async () => {
    const tls = selfSignedCertificate({ dnsNames: Object.keys(RELAY_HOSTS), ipAddresses: Object.values(RELAY_HOSTS) });
    const upstreams = { [DEVICE_ID]: `wss://127.0.0.1:${host.httpsPort}/ws` };
    const relays = [];
    try {
      for (const node of Object.values(RELAY_HOSTS)) relays.push(await RelayStandIn.start({ host: node, port: 443, tls, upstreams }));
      const viewer = await openViewer(browser, `${host.origin}/`);
      try {
        await logIn(viewer.page, { password, deviceId: DEVICE_ID });
        await showsAndTakesInput(viewer.page, desktop);
      } finally {
        await viewer.close();
      }
      const firstFromBrowser = relays.map((relay) => relay.events.find((e) => e.side === 'browser' && e.kind === 'in')?.msg?.type);
      assert.ok(firstFromBrowser.includes('connect'), 'the page connected through a relay node');
      assert.ok(firstFromBrowser.every((type) => type === undefined || type === 'connect'), 'connect comes first');
      assert.ok(!relays.some((relay) => JSON.stringify(relay.events).includes(password)), 'the password never crossed a relay in clear');
    } finally {
      await Promise.all(relays.map((relay) => relay.close()));
    }
  });

  it('leaves no secret in any log line and no refused attempt beyond loopback', () => {
    assertCleanLogs(host, { password });
  });
});
