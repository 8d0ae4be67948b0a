// A relayed session in Chromium: the page connects by device ID through both of the edition's relay
// nodes (the relay stand-in on loopback), which pipe the session into the real host program's own
// browser endpoint; it shows the desktop and its clicks and keys reach the test window.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe, it } from 'node:test';
import { assertCleanLogs } from './harness/audit.mjs';
import { startServerProgram } from './harness/host.mjs';
import { relayHostMap, startRelayNodes } from './harness/relays.mjs';
import { hostOnDesktop } from './harness/suite.mjs';
import { logIn, openViewer, showsAndTakesInput } from './harness/viewerPage.mjs';

const RELAY_HOSTS = relayHostMap('127.0.3');
const DEVICE_ID = '517204963';

describe('a relayed session', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  const suite = hostOnDesktop({
    startHost: (desktop) => startServerProgram({ desktop, password, slot: 5 }),
    browser: { hostMap: RELAY_HOSTS },
    extras: async ({ host }) => ({ relays: await startRelayNodes(RELAY_HOSTS, { [DEVICE_ID]: `wss://127.0.0.1:${host.httpsPort}/ws` }) }),
  });

  it('connects by device ID through a relay node on loopback, shows the desktop and takes its input', async () => {
    const { host, browser, desktop, relays } = suite;
    const viewer = await openViewer(browser, `${host.origin}/`);
    try {
      await logIn(viewer.page, { password, deviceId: DEVICE_ID });
      await showsAndTakesInput(viewer.page, desktop);
    } finally {
      await viewer.close();
    }
    const firstFromBrowser = relays.firstFromBrowser();
    assert.ok(firstFromBrowser.includes('connect'), 'the page connected through a relay node');
    assert.ok(firstFromBrowser.every((type) => type === undefined || type === 'connect'), 'connect comes first');
    assert.ok(!relays.saw(password), 'the password never crossed a relay in clear');
  });

  it('leaves no secret in any log line and no refused attempt beyond loopback', () => {
    assertCleanLogs(suite.host, { password });
  });
});

// A fresh machine's host: the relay nodes are the deployment's placeholders, which can never be reached.
describe('a host with no relay configured', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  const suite = hostOnDesktop({
    startHost: (desktop) => startServerProgram({ desktop, password, slot: 7, placeholderRelays: true }),
    browser: { hostMap: {} },
  });

  it('makes no attempt, says so in one log line and on the page\'s ID tab, and serves its login on the LAN tab', async () => {
    const { host, browser, desktop } = suite;
    const viewer = await openViewer(browser, `${host.origin}/`);
    try {
      const { page } = viewer;
      assert.equal(await page.evaluate(() => window.__SERVER_CONFIG__.relayConfigured), false);
      await page.evaluate(() => window.switchLoginTab('id'));
      const notice = page.locator('#noRelayNotice');
      assert.ok(await notice.isVisible(), 'the ID tab shows the notice');
      assert.match(await notice.textContent(), /^Для этого хоста не настроен релей-сервер/);
      await logIn(page, { password });
      await showsAndTakesInput(page, desktop);
    } finally {
      await viewer.close();
    }
    const lines = host.logLines().filter((entry) => entry.source === 'stderr').map((entry) => entry.line);
    assert.equal(lines.filter((line) => line.includes('No relay node is configured for this host')).length, 1, lines.join('\n'));
    assert.ok(!lines.some((line) => line.includes('Registering host with Rendezvous')), 'no registration attempt');
  });
});
