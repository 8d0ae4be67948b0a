// A restart requested from the browser: the host hands it to the system (stub tools, the machine does not
// reboot), the page waits for the host, and once the host is back on what it kept the session resumes.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from '../../Apps/tests/harness/browser.mjs';
import { assertLoopbackNamespace } from '../../Apps/tests/harness/loopback.mjs';
import { assertCleanLogs } from './harness/audit.mjs';
import { startDesktop } from './harness/desktop.mjs';
import { closeAll } from './harness/lines.mjs';
import { startWebHost } from './harness/host.mjs';
import { restartTools } from './harness/restartTools.mjs';
import { logIn, openViewer, waitForPattern } from './harness/viewerPage.mjs';

describe('the host restarted from the browser', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  const adminPassword = `admin-${randomBytes(6).toString('hex')}`;
  let desktop;
  let tools;
  let host;
  let browser;

  before(async () => {
    assertLoopbackNamespace();
    desktop = await startDesktop();
    tools = restartTools(adminPassword);
    host = await startWebHost({ desktop, password, restartTools: tools.dir });
    browser = await launchBrowser({ hostMap: {} });
  });
  after(async () => {
    try {
      await closeAll(browser, host, desktop);
    } finally {
      tools?.remove();
    }
  });

  it('waits through the reboot and resumes the session when the host is back', async () => {
    const viewer = await openViewer(browser, `${host.origin}/`);
    const { page } = viewer;
    try {
      await logIn(page, { password });
      await waitForPattern(page);
      // From its third attempt the page looks for the host on its subnet; here that is loopback at the
      // host's kept port, as the host's own address is (left alone it would scan private ranges that
      // lead nowhere in this namespace, long enough to outlast the wait).
      await page.evaluate((settings) => localStorage.setItem('orvantDiscoverySettings', settings),
        JSON.stringify({ fallbackSubnet: '127.0.0', alternateSubnets: [], ports: [Number(new URL(host.origin).port)] }));
      await page.click('#btnAuthRestartTop');
      await page.fill('#authRestartPassword', adminPassword);
      await page.click('#btnAuthRestartConfirm');
      await page.waitForFunction(() => !document.getElementById('rebootProgressBanner').classList.contains('hidden'));
      assert.deepEqual(tools.calls(), ['reboot'], 'the host handed the reboot to the system, once');

      const mark = host.stderrMark();
      await host.restart();
      // The page's own log lines reach the host: the new run hears of the login and of a first picture.
      await host.waitForStderr(/WebClient: Authentication successful/, 'the page to log in again', mark);
      await host.waitForStderr(/WebClient: First frame rendered/, 'a first picture after the restart', mark);
      await waitForPattern(page);
      assert.equal(await page.locator('#loginOverlay').isVisible(), false, 'the session resumed without the login form');
      assert.equal(await page.locator('#rebootProgressBanner').isVisible(), false, 'the reboot wait ended');
    } finally {
      await viewer.close();
    }
  });

  it('leaves no secret in any log line and no refused attempt beyond loopback', () => {
    assertCleanLogs(host, { password, tokens: [adminPassword] });
  });
});
