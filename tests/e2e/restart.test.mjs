// A restart requested from the browser: the real host program hands it to the system (stub tools, the
// machine does not reboot), the page waits for the host, and once the host is back on what it kept the
// session resumes; the restart route does the same for a request with the session password. The host told
// the page its device ID, but the session went to the host's address, so the page comes back there: the
// edition's relay nodes (stand-ins on loopback that would pipe the session into the host) stay unused.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { request } from 'node:https';
import { userInfo } from 'node:os';
import { describe, it } from 'node:test';
import { assertCleanLogs } from './harness/audit.mjs';
import { startServerProgram } from './harness/host.mjs';
import { closeAll } from './harness/lines.mjs';
import { relayHostMap, startRelayNodes } from './harness/relays.mjs';
import { hostOnDesktop } from './harness/suite.mjs';
import { logIn, openViewer, waitForPattern } from './harness/viewerPage.mjs';

const RELAY_HOSTS = relayHostMap('127.0.4');

// POST /api/auth-restart on the host, its certificate taken as it is (loopback only): the status and the JSON.
function postRestart(host, body) {
  return new Promise((resolve, reject) => {
    const payload = JSON.stringify(body);
    const call = request({ host: '127.0.0.1', port: host.httpsPort, path: '/api/auth-restart', method: 'POST', rejectUnauthorized: false,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(payload) } }, (answer) => {
      let text = '';
      answer.setEncoding('utf8');
      answer.on('data', (chunk) => { text += chunk; });
      answer.on('end', () => resolve({ status: answer.statusCode, json: JSON.parse(text) }));
    });
    call.on('error', reject);
    call.end(payload);
  });
}

describe('orvant-server restarted from the browser', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  const adminPassword = `admin-${randomBytes(6).toString('hex')}`;
  const suite = hostOnDesktop({
    startHost: (desktop) => startServerProgram({ desktop, password, slot: 4, adminPassword }),
    browser: { hostMap: RELAY_HOSTS },
  });

  it('waits through the reboot and resumes the session when the host is back', async () => {
    const { host, browser } = suite;
    const viewer = await openViewer(browser, `${host.origin}/`);
    const { page } = viewer;
    let relays;
    try {
      await logIn(page, { password });
      await waitForPattern(page);
      const deviceId = await page.evaluate(() => localStorage.getItem('orvantLastDeviceId'));
      assert.match(deviceId ?? '', /^\d{9}$/, 'the host told the page its device ID');
      await page.click('#btnAuthRestartTop');
      assert.equal(await page.inputValue('#authRestartUser'), userInfo().username, 'the dialog shows the user the host runs as');
      await page.fill('#authRestartPassword', adminPassword);
      await page.click('#btnAuthRestartConfirm');
      await page.waitForFunction(() => !document.getElementById('rebootProgressBanner').classList.contains('hidden'));
      assert.deepEqual(host.restartCalls(), ['reboot'], 'the host handed the reboot to the system, once');

      const mark = host.stderrMark();
      await host.restart();
      relays = await startRelayNodes(RELAY_HOSTS, { [deviceId]: `wss://127.0.0.1:${host.httpsPort}/ws` });
      // The page's own log lines reach the host: the new run hears of the login and of a first picture.
      await host.waitForStderr(/WebClient: Authentication successful/, 'the page to log in again', mark);
      await host.waitForStderr(/WebClient: First frame rendered/, 'a first picture after the restart', mark);
      await waitForPattern(page);
      assert.equal(await page.locator('#loginOverlay').isVisible(), false, 'the session resumed without the login form');
      assert.equal(await page.locator('#rebootProgressBanner').isVisible(), false, 'the reboot wait ended');
      assert.deepEqual(relays.firstFromBrowser().filter(Boolean), [], 'the page came back at its own address, not by device ID');
    } finally {
      await closeAll(viewer, relays);
    }
  });

  it('hands a restart to the system through the restart route once the credential passes', async () => {
    const { host } = suite;
    const before = host.restartCalls().length;
    const refused = await postRestart(host, { credential: `not-${password}`, password: adminPassword });
    assert.equal(refused.status, 400);
    assert.equal(refused.json.success, false);
    assert.equal(host.restartCalls().length, before, 'a refused credential runs nothing');

    const wrongAdmin = await postRestart(host, { credential: password, password: `not-${adminPassword}` });
    assert.equal(wrongAdmin.status, 400);
    assert.notEqual(wrongAdmin.json.message, 'Restart is not available on this host');
    assert.equal(host.restartCalls().length, before, 'a wrong administrator password runs nothing');

    const done = await postRestart(host, { credential: password, password: adminPassword, reopenWindows: false });
    assert.deepEqual([done.status, done.json.success], [200, true], JSON.stringify(done.json));
    assert.deepEqual(host.restartCalls().slice(before), ['reboot'], 'the reboot was handed to the system, once');
  });

  it('leaves no secret in any log line and no refused attempt beyond loopback', () => {
    assertCleanLogs(suite.host, { password, tokens: [adminPassword] });
  });
});
