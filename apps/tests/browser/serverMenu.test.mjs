// The server menu and full screen in Chromium, against the loopback peer with the host's own encryption code.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { accessUnitFrame, configFrame, encodeTestStream } from '../harness/h264Stream.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { authSuccess, openPeerPage, RESUME_TOKEN, sessionReady, streamingSession } from '../harness/session.mjs';

const IPHONE = {
  userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1',
  viewport: { width: 390, height: 844 },
  screen: { width: 390, height: 844 },
  hasTouch: true,
};

describe('server menu and full screen', () => {
  const suite = peerPageSuite();
  let stream;

  before(() => {
    stream = encodeTestStream({ frames: 1 });
  });

  async function streamingPage(options = {}) {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, { edition: 'global', ...options });
    const session = await streamingSession(suite.client.page, suite.peer);
    return { page: suite.client.page, session };
  }

  const toast = (page) => page.textContent('#toastNotification');
  const rectOf = (page, id) => page.evaluate((el) => {
    const r = document.getElementById(el).getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  }, id);
  const isShown = (page, id) => page.evaluate((el) => !document.getElementById(el).classList.contains('hidden'), id);

  it('opens under its button or beside the vertical toolbar, its header refreshed on every opening', async () => {
    const { page, session } = await streamingPage({ contextOptions: { viewport: { width: 1200, height: 1000 } } });
    await page.click('#serverMenuBtn');
    let button = await rectOf(page, 'serverMenuBtn');
    let menu = await rectOf(page, 'serverMenuPopover');
    assert.deepEqual([menu.left, menu.top, menu.width], [Math.max(12, button.left), button.bottom + 8, 320]);
    assert.equal(await page.textContent('#smServerHost'), new URL(suite.peer.origin).host);
    assert.equal(await page.textContent('#smStatusSubtitle'), 'Linux Remote Server • Connected');
    assert.equal(await page.textContent('#smBtnLanguage'), 'Language: EN');

    await session.sendSealed({ type: 'inputSourceChanged', language: 'RU', name: 'Russian' });
    await page.waitForFunction(() => document.getElementById('languageBadge').textContent === 'RU');
    await page.click('#smCloseBtn');
    await page.click('#brandBadge');
    await page.click('#serverMenuBtn');
    assert.equal(await page.textContent('#smBtnLanguage'), 'Language: RU');
    button = await rectOf(page, 'serverMenuBtn');
    menu = await rectOf(page, 'serverMenuPopover');
    const top = Math.min(Math.max(button.top - 20, 12), 1000 - menu.height - 12);
    assert.deepEqual([menu.left, menu.top], [button.right + 12, top], 'to the right of the vertical toolbar');
    await page.mouse.click(1100, 900); // outside
    assert.equal(await isShown(page, 'serverMenuPopover'), false);
  });

  it('hands its entries to the engine, the key frame, the language, audio, the clipboard dialog and full screen', async () => {
    const { page, session } = await streamingPage({ fakeClock: true });
    // Once a key frame is shown the page asks for none of its own, so after the 1.5 s throttle the
    // menu's request goes out.
    await session.sendSealedFrame(configFrame(stream));
    await session.sendSealedFrame(accessUnitFrame(stream.accessUnits[0], 0));
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().frames === 1);
    await page.clock.runFor(1600);
    await page.click('#serverMenuBtn');
    const keyframes = () => session.received.filter((m) => m.type === 'keyframe').length;
    const before = keyframes();
    await page.click('#smBtnKeyframe');
    await session.waitFor(() => keyframes() === before + 1, 'the requested key frame');
    assert.equal(await toast(page), 'Keyframe requested');

    await page.click('#smDecoderGroup [data-engine="mse"]');
    assert.equal(await toast(page), 'Video engine: MediaSource (MSE)');
    assert.equal(await page.evaluate(() => localStorage.getItem('preferredDecoderEngine')), 'mse');
    assert.equal(await page.evaluate(() => document.querySelector('#smDecoderGroup [data-engine="mse"]').classList.contains('active')), true);

    await page.click('#smBtnLanguage');
    await session.message('switchLanguage');

    await page.click('#smBtnAudio');
    assert.deepEqual([await page.textContent('#smAudioIcon'), await page.textContent('#smAudioText')], ['🔇', 'Audio: Off']);
    assert.equal(await page.evaluate(() => localStorage.getItem('remoteAudioMuted')), 'true');
    await page.click('#smBtnAudio');
    assert.equal(await page.textContent('#smAudioText'), 'Audio: On');

    await page.click('#smBtnClipboard');
    assert.deepEqual([await isShown(page, 'serverMenuPopover'), await isShown(page, 'clipboardModal')], [false, true]);
    await session.message('getClipboard');
    await page.keyboard.press('Escape');

    await page.click('#serverMenuBtn');
    await page.click('#smBtnFullscreen');
    assert.equal(await isShown(page, 'serverMenuPopover'), false);
    await page.waitForFunction(() => document.getElementById('fullscreenBtn').textContent === '⤦');
  });

  it('sets the opacity from the menu slider, its wheel and its presets', async () => {
    const { page } = await streamingPage();
    await page.click('#serverMenuBtn');
    const slider = await page.locator('#smOpacitySlider').boundingBox();
    const y = slider.y + slider.height / 2;
    const shown = () => page.evaluate(() => ['smOpacityBadge', 'smOpacityValue'].map((id) => document.getElementById(id).textContent)
      .concat(document.getElementById('smOpacityFill').style.width, document.documentElement.style.getPropertyValue('--status-bar-opacity')));
    await page.mouse.move(slider.x + 0.5, y);
    await page.mouse.down();
    assert.deepEqual(await shown(), ['15%', '15%', '15%', '0.15']);
    await page.mouse.move(slider.x + slider.width + 40, y, { steps: 4 }); // dragged past the end
    await page.mouse.up();
    assert.deepEqual(await shown(), ['100%', '100%', '100%', '1.00']);
    await page.mouse.move(slider.x + slider.width / 2, y);
    await page.mouse.wheel(0, 100);
    assert.deepEqual(await shown(), ['96%', '96%', '96%', '0.96'], 'a notch down');
    await page.click('#serverMenuPopover [data-opacity="25"]');
    assert.deepEqual(await shown(), ['25%', '25%', '25%', '0.25']);
    assert.equal(await page.evaluate(() => localStorage.getItem('remoteStatusBarOpacity')), '25');
    assert.equal(await page.evaluate(() => document.querySelector('#serverMenuPopover [data-opacity="25"]').classList.contains('active')), true);
    assert.equal(await page.textContent('#serverMenuPopover [data-opacity="25"]'), '25% Glass');
  });

  it('reconnects with the session password and disconnects for good', async () => {
    const { page, session } = await streamingPage({ fakeClock: true });
    await page.click('#serverMenuBtn');
    await page.click('#smBtnReconnect');
    assert.equal(await toast(page), 'Reconnecting to server...');
    const second = await suite.peer.session(1);
    assert.equal((await second.message('auth')).password, '314159');
    await second.sendSealed(authSuccess());
    await second.message('capabilities');
    await second.sendSealed(sessionReady());
    await page.waitForFunction(() => window.__pipeline.state.isStreaming === true);
    await session.waitFor((s) => s.closed, 'the first connection closed');
    assert.equal(await page.evaluate(() => localStorage.getItem('orvantResumeToken_direct')), RESUME_TOKEN);

    await page.click('#serverMenuBtn');
    await page.click('#smBtnDisconnect');
    assert.equal(await toast(page), 'Session disconnected');
    await second.waitFor((s) => s.closed, 'the second connection closed');
    assert.equal(await isShown(page, 'loginOverlay'), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('orvantResumeToken_direct')), null);
    await page.clock.runFor(30000);
    assert.equal(suite.peer.sessions.length, 2, 'no reconnection after a disconnect');
  });

  it('asks for an address and a password when there is nothing to reconnect with', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, { edition: 'global' });
    const { page } = suite.client;
    await page.evaluate(() => window.switchLoginTab('lan'));
    await page.evaluate(() => document.getElementById('smBtnReconnect').click());
    await page.waitForFunction(() => document.getElementById('toastNotification').textContent === 'Enter server address / ID and password');
    assert.equal(await isShown(page, 'loginOverlay'), true);
    assert.equal(suite.peer.sessions.length, 0);
  });

  it('enters the browser full screen and leaves it again, with the button telling which', async () => {
    const { page } = await streamingPage();
    const button = () => page.evaluate(() => [document.getElementById('fullscreenBtn').textContent, document.getElementById('fullscreenBtn').title]);
    assert.deepEqual(await button(), ['⛶', 'Fullscreen (⛶)']);
    // The button follows "fullscreenchange", which the browser fires a rendering step after
    // `fullscreenElement` has changed: wait for the button, then check the document.
    const buttonChanged = (from) => page.waitForFunction((text) => document.getElementById('fullscreenBtn').textContent !== text, from);
    await page.click('#fullscreenBtn');
    await buttonChanged('⛶');
    assert.deepEqual(await button(), ['⤦', 'Exit fullscreen (ESC / ⤦)']);
    assert.equal(await page.evaluate(() => document.fullscreenElement === document.documentElement), true);
    assert.equal(await page.evaluate(() => document.body.classList.contains('pseudo-fullscreen')), false);
    await page.click('#fullscreenBtn');
    await buttonChanged('⤦');
    assert.deepEqual(await button(), ['⛶', 'Fullscreen (⛶)']);
    assert.equal(await page.evaluate(() => document.fullscreenElement), null);
  });

  it('falls back to the pseudo full screen on an iPhone and without the request, and leaves it by its button or Escape', async () => {
    const noRequest = (p) => p.addInitScript(() => {
      delete Element.prototype.requestFullscreen;
      delete Element.prototype.webkitRequestFullscreen;
    });
    for (const [name, options, leave] of [
      ['iPhone', { contextOptions: IPHONE }, (page) => page.click('#btnExitPseudoFullscreen')],
      ['no request', { init: noRequest }, (page) => page.keyboard.press('Escape')],
    ]) {
      const { page } = await streamingPage(options);
      await page.click('#fullscreenBtn');
      assert.equal(await page.evaluate(() => document.body.classList.contains('pseudo-fullscreen')), true, name);
      assert.equal(await page.evaluate(() => document.fullscreenElement), null, name);
      assert.equal(await page.textContent('#fullscreenBtn'), '⤦', name);
      assert.equal(await page.locator('#btnExitPseudoFullscreen').isVisible(), true, name);
      assert.equal(await page.locator('#statusBar').isVisible(), false, name);
      await leave(page);
      assert.equal(await page.evaluate(() => document.body.classList.contains('pseudo-fullscreen')), false, name);
      assert.equal(await page.textContent('#fullscreenBtn'), '⛶', name);
      await suite.closeAll();
    }
  });

  it('hides the toolbar of an iPhone in a small landscape window only during a session', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, { edition: 'global', contextOptions: IPHONE });
    const { page } = suite.client;
    const landscape = () => page.evaluate(() => document.body.classList.contains('ios-landscape-fullscreen'));
    await page.setViewportSize({ width: 844, height: 390 });
    await page.waitForFunction(() => innerWidth === 844);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(await landscape(), false, 'no session');
    await page.setViewportSize({ width: 390, height: 844 });
    await streamingSession(page, suite.peer);
    await page.setViewportSize({ width: 844, height: 390 });
    await page.waitForFunction(() => document.body.classList.contains('ios-landscape-fullscreen'));
    await page.setViewportSize({ width: 844, height: 600 });
    await page.waitForFunction(() => !document.body.classList.contains('ios-landscape-fullscreen'));
    assert.equal(await landscape(), false, 'taller than 520 px');
  });
});
