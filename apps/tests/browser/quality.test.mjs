// Quality choices in Chromium: the battery saver with a mocked Battery Status interface and an old Mac's
// user agent, the server menu's frame-rate and scale buttons, and the window-resize throttle on the
// page's fake clock; the host end is the loopback peer with the host's own encryption code.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { openPeerPage, streamingSession } from '../harness/session.mjs';

const OLD_MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Safari/537.36';

function mockBattery(level, charging, storedSaver) {
  return (page) => page.addInitScript(([lvl, chg, stored]) => {
    if (stored !== null && !sessionStorage.getItem('seeded')) {
      localStorage.setItem('orvantBatterySaver', stored);
      sessionStorage.setItem('seeded', '1');
    }
    navigator.getBattery = () => Promise.resolve({ level: lvl, charging: chg, addEventListener() {} });
  }, [level, charging, storedSaver]);
}

describe('stream quality', () => {
  const suite = peerPageSuite();

  const resizes = (session) => session.received.filter((m) => m.type === 'resize').map(({ sealed, counter, type, ...m }) => m);

  it('turns the saver on for a low discharging battery or an old Mac, unless the viewer chose, and logs in at 30 FPS and 1x', async () => {
    const cases = [
      // [battery level, charging, stored choice, user agent, saver, toolbar title]
      [0.35, false, null, undefined, true, '🔋 Экономия батареи: вкл [Батарея: 35%]'],
      [0.35, true, null, undefined, false, '🔋 Экономия батареи: выкл [Батарея: 35% (заряжается)]'],
      [0.2, false, 'false', undefined, false, '🔋 Экономия батареи: выкл [Батарея: 20%]'],
      [0.9, false, null, OLD_MAC, true, '🔋 Экономия батареи: вкл [Батарея: 90%]'],
    ];
    for (const [level, charging, stored, userAgent, saver, title] of cases) {
      suite.peer = await ProtocolPeer.start();
      suite.client = await openPeerPage(suite.browser, suite.peer, { init: mockBattery(level, charging, stored), contextOptions: { userAgent } });
      const { page } = suite.client;
      const what = `${level} ${charging} ${stored} ${userAgent ?? ''}`;
      await page.waitForFunction((t) => document.getElementById('btnBatterySaver').title === t, title);
      assert.equal(await page.evaluate(() => localStorage.getItem('orvantBatterySaver')), saver ? 'true' : stored, what);
      assert.equal(await page.evaluate(() => document.body.classList.contains('battery-saver-active')), saver, what);
      const session = await streamingSession(page, suite.peer);
      const capabilities = await session.message('capabilities');
      if (saver) assert.deepEqual([capabilities.fps, capabilities.scaleNumerator, capabilities.bitrate], [30, 1, 3000], what);
      else assert.notEqual(capabilities.bitrate, 3000, what);
      await suite.closeAll();
    }
  });

  it('sends the server menu choices with their bit rates and couples them with the saver', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, { contextOptions: { viewport: { width: 800, height: 600 } } });
    const { page } = suite.client;
    const session = await streamingSession(page, suite.peer);
    await page.click('#serverMenuBtn');
    const steps = [
      // [button, resize sent, saver afterwards]
      ['#smScaleGroup [data-scale="1"]', { width: 800, height: 600, scale: 1, scaleNumerator: 1, fps: 60, bitrate: 12000 }, 'false'],
      ['#smFpsGroup [data-fps="30"]', { width: 800, height: 600, scale: 1, scaleNumerator: 1, fps: 30, bitrate: 3000 }, 'true'],
      ['#smFpsGroup [data-fps="60"]', { width: 800, height: 600, scale: 1, scaleNumerator: 1, fps: 60, bitrate: 12000 }, 'false'],
      ['#smScaleGroup [data-scale="2"]', { width: 1600, height: 1200, scale: 2, scaleNumerator: 2, fps: 60, bitrate: 20000 }, 'false'],
    ];
    for (const [index, [button, sent, saver]] of steps.entries()) {
      await page.click(button);
      await session.waitFor(() => resizes(session).length > index, `resize ${index + 1}`);
      assert.deepEqual(resizes(session)[index], sent, button);
      assert.equal(await page.evaluate(() => localStorage.getItem('orvantBatterySaver')), saver, button);
      assert.equal(await page.locator(button).getAttribute('class'), 'server-grid-btn active');
    }
    assert.equal(await page.evaluate(() => localStorage.getItem('orvantTargetScale')), '2');
  });

  it('reports the window at most every 3 s, not under 32 px, and the held-back size once the 3 s are over', async () => {
    suite.peer = await ProtocolPeer.start();
    // The page's resize events counted, so the clock moves on only once the page has seen each one.
    const countResizes = (p) => p.addInitScript(() => {
      window.__resizeEvents = 0;
      window.addEventListener('resize', () => { window.__resizeEvents += 1; });
    });
    suite.client = await openPeerPage(suite.browser, suite.peer, { fakeClock: true, init: countResizes, contextOptions: { viewport: { width: 800, height: 600 } } });
    const { page } = suite.client;
    const session = await streamingSession(page, suite.peer);
    const resizeTo = async (width, height, ms) => {
      const seen = await page.evaluate(() => window.__resizeEvents);
      await page.setViewportSize({ width, height });
      await page.waitForFunction(([w, h, n]) => window.innerWidth === w && window.innerHeight === h && window.__resizeEvents > n,
        [width, height, seen]);
      await page.clock.runFor(ms);
    };
    await resizeTo(900, 500, 1000);
    await session.waitFor(() => resizes(session).length === 1, 'the first resize');
    await resizeTo(910, 510, 1000); // under 32 px: nothing
    await resizeTo(1000, 600, 500); // not settled yet
    await resizeTo(1100, 650, 1000); // settled 2.5 s after the first request: held back
    await page.clock.runFor(500); // 3 s after it
    await session.waitFor(() => resizes(session).length === 2, 'the held-back resize');
    assert.deepEqual(resizes(session), [
      { width: 1800, height: 1000, scale: 2, scaleNumerator: 2, fps: 60 },
      { width: 2200, height: 1300, scale: 2, scaleNumerator: 2, fps: 60 },
    ]);
  });
});
