// The toolbar, its opacity, Escape and the page cursor in Chromium; the host end for the cursor is the
// loopback peer with the host's own encryption code.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { appLoaded, openClientPage } from '../harness/clientPage.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { openPeerPage, streamingSession } from '../harness/session.mjs';

// A 2x2 PNG.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR4nGP4z8DwHwyBNCMDAE/oB/kHDasNAAAAAElFTkSuQmCC';

describe('toolbar and cursor', () => {
  const suite = peerPageSuite();

  // Logged in and streaming, so that the login overlay is gone.
  async function streamingPage(options = {}) {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, options);
    const session = await streamingSession(suite.client.page, suite.peer);
    return { page: suite.client.page, session };
  }

  const barRect = (page) => page.evaluate(() => {
    const r = document.getElementById('statusBar').getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight };
  });

  it('keeps a dragged vertical toolbar 4 px inside, also after a shrink, and a click ending the drag keeps the layout', async () => {
    const { page } = await streamingPage({ contextOptions: { viewport: { width: 1000, height: 700 } } });
    await page.click('#brandBadge');
    assert.equal(await page.evaluate(() => localStorage.getItem('remoteStatusBarOrientation')), 'vertical');
    assert.equal(await page.locator('#orientationIcon').textContent(), '⇄');
    const badge = await page.locator('#brandBadge').boundingBox();
    await page.mouse.move(badge.x + badge.width / 2, badge.y + badge.height / 2);
    await page.mouse.down();
    await page.mouse.move(900, 600, { steps: 5 });
    await page.mouse.move(2000, 2000, { steps: 5 });
    await page.mouse.up();
    let rect = await barRect(page);
    assert.deepEqual([rect.width - rect.right, rect.height - rect.bottom], [4, 4]);
    assert.equal(await page.evaluate(() => document.body.classList.contains('toolbar-vertical')), true, 'the click ending the drag');
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('remoteStatusBarPos')));
    assert.deepEqual(stored, { x: rect.left / rect.width, y: rect.top / rect.height }, 'stored as fractions of the window');

    await page.setViewportSize({ width: 700, height: 560 });
    await page.waitForFunction(() => document.getElementById('statusBar').getBoundingClientRect().right <= innerWidth - 4);
    rect = await barRect(page);
    assert.deepEqual([rect.width - rect.right, rect.height - rect.bottom], [4, 4]);
    assert.ok(rect.left >= 4 && rect.top >= 4);

    await page.click('#brandBadge');
    assert.equal(await page.evaluate(() => document.body.classList.contains('toolbar-vertical')), false, 'a plain click toggles');
  });

  it('applies a stored opacity only within 15 to 100 and clamps the slider to 15', async () => {
    for (const [stored, css] of [['10', '0.88'], ['50', '0.50'], [null, '0.88']]) {
      const { page } = await streamingPage({
        init: (p) => p.addInitScript((value) => { if (value !== null) localStorage.setItem('remoteStatusBarOpacity', value); }, stored),
      });
      assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--status-bar-opacity')), css, `stored ${stored}`);
      if (stored === '10') {
        await page.click('#btnOpacityToggle');
        const slider = await page.locator('#iosVerticalSlider').boundingBox();
        await page.mouse.click(slider.x + slider.width / 2, slider.y + slider.height - 0.5);
        assert.equal(await page.locator('#flyoutOpacityPercent').textContent(), '15%');
        assert.equal(await page.evaluate(() => localStorage.getItem('remoteStatusBarOpacity')), '15');
        await page.mouse.click(5, 600); // outside the flyout
        assert.equal(await page.locator('#iosOpacityFlyout').isVisible(), false);
      }
      await suite.closeAll();
    }
  });

  it('shows the login item the host reached, and why a switch failed, as the host answers it', async () => {
    const { page, session } = await streamingPage();
    const toast = () => page.locator('#toastNotification').textContent();
    // The host's answers: the broadcast after a change, and the reply to a switch that failed.
    await session.sendSealed({ type: 'autostartChanged', enabled: true });
    await page.waitForFunction(() => document.getElementById('toastNotification').textContent !== '');
    assert.equal(await toast(), 'Автозапуск сервера на ПК включён');
    assert.equal(await page.isChecked('#smChkAutostart'), true);
    await session.sendSealed({ type: 'autostartChanged', enabled: false, error: 'the autostart entry could not be written' });
    await page.waitForFunction(() => document.getElementById('toastNotification').textContent.includes('не изменён'));
    assert.equal(await toast(), 'Автозапуск сервера на ПК выключен (не изменён: the autostart entry could not be written)');
    assert.equal(await page.isChecked('#smChkAutostart'), false);
  });

  it('closes the restart dialog, then the server menu, then the clipboard dialog on Escape', async () => {
    suite.client = await openClientPage(suite.browser);
    const { page } = suite.client;
    await appLoaded(page);
    await page.evaluate(() => {
      for (const id of ['authRestartModal', 'serverMenuPopover', 'clipboardModal']) document.getElementById(id).classList.remove('hidden');
    });
    const open = () => page.evaluate(() => ['authRestartModal', 'serverMenuPopover', 'clipboardModal']
      .filter((id) => !document.getElementById(id).classList.contains('hidden')));
    for (const expected of [['serverMenuPopover', 'clipboardModal'], ['clipboardModal'], []]) {
      await page.keyboard.press('Escape');
      assert.deepEqual(await open(), expected);
    }
  });

  it('draws the host cursor with its hot spot, the plain arrow in the viewer role and none with the client cursor off', async () => {
    const { page, session } = await streamingPage();
    const cursor = () => page.evaluate(() => document.getElementById('videoCanvas').style.cursor);
    await session.sendSealed({ type: 'cursorStyle', style: 'pointer', dataUrl: PNG, hotX: 1.4, hotY: 'none' });
    await page.waitForFunction(() => document.getElementById('videoCanvas').style.cursor.startsWith('url('));
    assert.equal(await cursor(), `url("${PNG}") 1 0, pointer`);
    await session.sendSealed({ type: 'viewOnlyChanged', enabled: true });
    await page.waitForFunction(() => document.getElementById('videoCanvas').style.cursor === 'default');
    assert.equal(await page.locator('#viewOnlyBadge').isVisible(), true);
    await session.sendSealed({ type: 'viewOnlyChanged', enabled: false });
    await page.waitForFunction(() => document.getElementById('videoCanvas').style.cursor.startsWith('url('));
    await page.click('#serverMenuBtn');
    await page.uncheck('#smChkClientCursor');
    assert.equal(await cursor(), 'none');
    assert.equal(await page.evaluate(() => localStorage.getItem('orvantClientCursor')), 'false');
    await page.check('#smChkServerCursor');
    const shown = await session.waitFor((s) => s.received.find((m) => m.type === 'setServerCursor' && m.show === true), 'setServerCursor');
    assert.equal(shown.show, true);
  });
});
