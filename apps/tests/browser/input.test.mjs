// The client's input in Chromium: what the host receives (opened by the host's own encryption code on a
// loopback peer) for mouse, wheel and keys on the streamed picture.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { openPeerPage, streamingSession } from '../harness/session.mjs';

describe('input capture', () => {
  const suite = peerPageSuite();
  let session;
  let page;

  async function streaming(options = {}) {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, options);
    page = suite.client.page;
    session = await streamingSession(page, suite.peer);
    // The picture takes the session's shape one animation frame after "sessionReady"; a box measured
    // before that is the start-up canvas's (2:1), and every position would be off.
    await page.waitForFunction(() => {
      const el = document.getElementById('videoCanvas');
      const width = parseFloat(el.style.width);
      return width > 0 && Math.abs(width / parseFloat(el.style.height) - el.width / el.height) < 0.01;
    });
    return page.locator('#videoCanvas').boundingBox();
  }

  // The messages the host received from here on, once `count` of them have arrived; left out are the
  // once-a-second debug reports, the window-size reports (a resize event of the page's start-up may settle
  // only once the stream runs) and the key-frame requests of the video watchdogs unless asked for.
  const background = new Set(['debugReport', 'resize']);
  function mark({ keyframes = false } = {}) {
    const from = session.received.length;
    const since = () => session.received.slice(from).filter((m) => !background.has(m.type) && (keyframes || m.type !== 'keyframe'))
      .map(({ sealed, counter, ...msg }) => msg);
    return async (count, what = 'input messages') => {
      await session.waitFor(() => since().length >= count, what);
      return since();
    };
  }

  const near = (a, b) => Math.abs(a - b) < 0.01;

  it('sends positions normalised to the picture and ignores presses outside it', async () => {
    const box = await streaming();
    let after = mark();
    await page.mouse.move(box.x + box.width * 0.25, box.y + box.height * 0.5);
    await page.mouse.down();
    await page.mouse.up();
    const [move, down, up] = await after(3);
    assert.equal(move.kind, 'move');
    assert.equal(move.button, 'none');
    assert.ok(near(move.x, 0.25) && near(move.y, 0.5), JSON.stringify(move));
    assert.deepEqual([down.kind, down.button, up.kind, up.button], ['down', 'primary', 'up', 'primary']);

    after = mark();
    await page.mouse.click(box.x - 20, box.y + 10); // beside the picture
    await page.click('#toggleHudBtn'); // on the toolbar
    await page.mouse.move(box.x + box.width * 0.75, box.y + box.height * 0.75);
    const [only] = await after(1);
    assert.equal(only.kind, 'move', 'nothing of the two clicks went out');
    assert.ok(near(only.x, 0.75) && near(only.y, 0.75));

    after = mark();
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(box.x + box.width + 40, box.y + box.height * 0.75);
    await page.mouse.up({ button: 'right' });
    const [press, release] = await after(2);
    assert.deepEqual([press.kind, press.button], ['down', 'secondary']);
    assert.deepEqual([release.kind, release.button], ['up', 'secondary']);
    assert.ok(near(release.x, 0.75), 'released at the last position inside');
  });

  it('inverts wheel deltas, lines becoming 20 pixels', async () => {
    const box = await streaming();
    const after = mark();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 120);
    await page.evaluate(({ x, y }) => {
      document.getElementById('videoCanvas').dispatchEvent(new WheelEvent('wheel', {
        deltaX: 1, deltaY: 3, deltaMode: WheelEvent.DOM_DELTA_LINE, clientX: x, clientY: y, bubbles: true, cancelable: true,
      }));
    }, { x: box.x + box.width / 2, y: box.y + box.height / 2 });
    const scrolls = (await after(3)).filter((m) => m.type === 'scroll');
    assert.deepEqual(scrolls, [
      { type: 'scroll', deltaX: 0, deltaY: -120, precise: true },
      { type: 'scroll', deltaX: -20, deltaY: -60, precise: true },
    ]);
  });

  it('turns Ctrl+C into Command+C on this client, and keeps Control in terminal mode', async () => {
    await streaming();
    let after = mark();
    await page.keyboard.press('Control+KeyC');
    const messages = await after(5, 'the keys and the clipboard request');
    const keys = messages.filter((m) => m.type === 'keyboard').map((m) => [m.hidUsage, m.isDown, m.modifiers.command, m.modifiers.control]);
    // Control's own release still carries the latch of the key before it.
    assert.deepEqual(keys, [[0xe0, true, false, true], [0x06, true, true, false], [0x06, false, true, false], [0xe0, false, false, true]]);
    assert.equal(messages.filter((m) => m.type !== 'keyboard').map((m) => m.type).join(), 'getClipboard');

    await page.keyboard.press('Control+Alt+KeyT');
    assert.equal(await page.locator('#topBtnTerminalMode').getAttribute('class'), 'toolbar-btn active-terminal');
    after = mark();
    await page.keyboard.press('Control+KeyC');
    const terminal = (await after(4)).filter((m) => m.type === 'keyboard' && m.hidUsage === 0x06);
    assert.deepEqual(terminal.map((m) => [m.isDown, m.modifiers.control, m.modifiers.command]), [[true, true, false], [false, true, false]]);
    await page.waitForTimeout(300);
    assert.ok(!session.received.slice(-4).some((m) => m.type === 'getClipboard'));
  });

  it('asks for the Russian layout before a Cyrillic letter', async () => {
    await streaming();
    const after = mark();
    await page.evaluate(() => {
      for (const type of ['keydown', 'keyup']) window.dispatchEvent(new KeyboardEvent(type, { key: 'ф', code: 'KeyA', bubbles: true, cancelable: true }));
    });
    const [language, down, up] = await after(3);
    assert.deepEqual(language, { type: 'setLanguage', language: 'RU' });
    assert.deepEqual([down.hidUsage, down.isDown, down.text], [0x04, true, 'ф']);
    assert.deepEqual([up.hidUsage, up.isDown, up.text], [0x04, false, null]);
    assert.equal(await page.textContent('#languageBadge'), 'RU');
  });

  it('lets go of the held button and every modifier when the window loses the focus', async () => {
    const box = await streaming();
    const pressed = mark();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
    await page.mouse.down();
    await pressed(2, 'the move and the press');
    const after = mark();
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    const messages = await after(9);
    assert.deepEqual([messages[0].kind, messages[0].button], ['up', 'primary']);
    assert.deepEqual(messages.slice(1).map((m) => [m.hidUsage, m.isDown]), [0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7].map((u) => [u, false]));
  });

  it('catches the overlay keys before anything else, also in the viewer role, and never sends them', async () => {
    await streaming();
    await session.sendSealed({ type: 'viewOnlyChanged', enabled: true });
    await page.waitForFunction(() => window.__pipeline.state.isViewOnly === true);
    const hud = page.locator('#debugHud');
    const shown = await hud.isVisible();
    await page.keyboard.press('Control+Shift+KeyD');
    assert.equal(await hud.isVisible(), !shown, 'Ctrl+Shift+D in the viewer role');
    await session.sendSealed({ type: 'viewOnlyChanged', enabled: false });
    await page.waitForFunction(() => window.__pipeline.state.isViewOnly === false);
    const after = mark();
    await page.keyboard.press('Control+Alt+KeyH');
    assert.equal(await hud.isVisible(), shown, 'Ctrl+Alt+H while streaming');
    await page.keyboard.press('KeyA');
    // Control and Alt go out as the keys they are; the letter of the hot key does not.
    await session.waitFor((s) => s.received.some((m) => m.type === 'keyboard' && m.hidUsage === 0x04 && !m.isDown), 'the A');
    const usages = (await after(1)).filter((m) => m.type === 'keyboard').map((m) => m.hidUsage);
    assert.equal(usages.includes(0x0b), false, `no H in ${usages}`);
    assert.equal(usages.includes(0x04), true);
  });

  it('scrolls with two fingers that land in one touch event, and hides the touch pointer over the toolbar', async () => {
    const box = await streaming({ contextOptions: { hasTouch: true } });
    // Both fingers in one event each time, as a quick two-finger swipe gives them.
    const touches = (dy) => [{ id: 1, x: box.x + box.width * 0.4, y: box.y + box.height * 0.5 + dy },
      { id: 2, x: box.x + box.width * 0.6, y: box.y + box.height * 0.5 + dy }];
    const after = mark();
    await page.evaluate((steps) => {
      const target = document.getElementById('videoCanvas');
      for (const [type, points] of steps) {
        const list = points.map((p) => new Touch({ identifier: p.id, target, clientX: p.x, clientY: p.y }));
        target.dispatchEvent(new TouchEvent(type, { touches: list, changedTouches: list, bubbles: true, cancelable: true }));
      }
    }, [['touchstart', touches(0)], ['touchmove', touches(-10)], ['touchmove', touches(-40)], ['touchend', []]]);
    const [scroll] = await after(1, 'a scroll');
    assert.deepEqual(scroll, { type: 'scroll', deltaX: 0, deltaY: -60, precise: true });

    const cursor = page.locator('#virtualCursor');
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    assert.equal(await cursor.isVisible(), true, 'the touch pointer shows in trackpad mode');
    await page.hover('#statusBar');
    assert.equal(await cursor.isVisible(), false, 'hidden over the toolbar');
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    assert.equal(await cursor.isVisible(), true);
  });

  it('sends no input in the viewer role, but still asks for key frames', async () => {
    const box = await streaming();
    await session.sendSealed({ type: 'viewOnlyChanged', enabled: true });
    await page.waitForFunction(() => window.__pipeline.state.isViewOnly === true);
    const after = mark({ keyframes: true });
    await page.mouse.click(box.x + 50, box.y + 50);
    await page.keyboard.press('KeyA');
    await page.evaluate(() => window.__pipeline.video.requestKeyFrame(true));
    // Messages arrive in the order sent: a pointer or key message would have come before this request.
    const [first] = await after(1);
    assert.deepEqual(first, { type: 'keyframe' });
    assert.deepEqual([...new Set((await after(1)).map((m) => m.type))], ['keyframe'], 'no pointer or key went out');
  });
});
