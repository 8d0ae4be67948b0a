// The X server killed under the real host while a native viewer and a browser are connected: the host says
// so once and ends by itself with status 1, with no sanitizer report, every time. Each round has a display
// and a host of its own; ORVANT_E2E_DISPLAY_LOSS_ROUNDS sets how many (by hand, 20).
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from '../../apps/tests/harness/browser.mjs';
import { assertLoopbackNamespace } from '../../apps/tests/harness/loopback.mjs';
import { startDesktop } from './harness/desktop.mjs';
import { startServerProgram } from './harness/host.mjs';
import { closeAll } from './harness/lines.mjs';
import { connectNativeViewer } from './harness/nativeViewer.mjs';
import { logIn, openViewer, pointOnPicture, waitForPattern } from './harness/viewerPage.mjs';

const ROUNDS = Number(process.env.ORVANT_E2E_DISPLAY_LOSS_ROUNDS ?? 3);
const SANITIZER_REPORT = /(ERROR|WARNING): (Address|Leak|UndefinedBehavior|Thread)Sanitizer|runtime error:|double free|terminate called/;

describe('orvant-server when its X display goes away', () => {
  let browser;
  before(async () => {
    assertLoopbackNamespace();
    browser = await launchBrowser({ hostMap: {} });
  });
  after(() => closeAll(browser));

  for (let round = 1; round <= ROUNDS; round += 1) {
    it(`ends once with status 1 when the X server is killed during a native and a browser session (round ${round})`, async (t) => {
      const password = `e2e-${randomBytes(6).toString('hex')}`;
      let desktop;
      let host;
      let native;
      let page;
      try {
        desktop = await startDesktop();
        host = await startServerProgram({ desktop, password, slot: 7 });
        ({ viewer: native } = await connectNativeViewer(host, password));
        await native.waitForPattern();
        page = await openViewer(browser, `${host.origin}/`);
        await logIn(page.page, { password });
        await waitForPattern(page.page);
        // The browser's user holds a key and a button and keeps moving while the display goes: its
        // messages keep reaching the host while it ends, and its session lets go of what it held then.
        const centre = await pointOnPicture(page.page, 0.5, 0.5);
        await page.page.mouse.move(centre.x, centre.y);
        await page.page.keyboard.down('Shift');
        await page.page.mouse.down();
        let moving = true;
        const moves = (async () => {
          for (let step = 0; moving; step += 1) {
            await page.page.mouse.move(centre.x + (step % 50), centre.y).catch(() => {});
          }
        })();

        const killed = Date.now();
        await desktop.killXServer();
        const { code, signal } = await host.ended('its X server was killed').finally(() => { moving = false; });
        await moves;
        t.diagnostic(`the host ended ${Date.now() - killed} ms after the kill`);
        const lines = host.stderrLines();
        const report = lines.find((line) => SANITIZER_REPORT.test(line));
        assert.equal(report, undefined, `the host reported: ${report}`);
        assert.equal(signal, null, `the host ended by ${signal}`);
        assert.equal(code, 1, 'the host ended with status 1');
        assert.equal(lines.filter((line) => line.includes('the X display went away')).length, 1, 'the loss was logged once');
      } finally {
        // The viewers lost their host; whatever they say about that is not this test's.
        await closeAll(page && { close: () => page.close().catch(() => {}) },
          native && { close: () => native.close().catch(() => {}) }, host, desktop);
      }
    });
  }
});
