// Clipboard in Chromium with its clipboard permissions granted (or reading refused), against the loopback
// peer with the host's own encryption code: pastes, their guards, images, and the host's clipboard back.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { openPeerPage, streamingSession } from '../harness/session.mjs';

const READ_AND_WRITE = ['clipboard-read', 'clipboard-write'];

// Width and height of a PNG (IHDR) or a baseline/progressive JPEG (SOF marker).
function imageInfo(bytes) {
  if (bytes.subarray(1, 4).toString() === 'PNG') return { type: 'png', width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  for (let i = 2; i < bytes.length - 9;) {
    const marker = bytes[i + 1];
    if (marker === 0xc0 || marker === 0xc2) return { type: 'jpeg', width: bytes.readUInt16BE(i + 7), height: bytes.readUInt16BE(i + 5) };
    i += 2 + bytes.readUInt16BE(i + 2);
  }
  return { type: 'unknown' };
}

describe('clipboard', () => {
  const suite = peerPageSuite();

  async function streaming(permissions, options = {}) {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, { contextOptions: { permissions }, ...options });
    const session = await streamingSession(suite.client.page, suite.peer);
    return { page: suite.client.page, session };
  }

  const pasted = (session) => session.received.filter((m) => m.type === 'pasteText' || (m.type === 'keyboard' && m.hidUsage === 0x19))
    .map(({ sealed, counter, ...m }) => m);
  const cmdV = (isDown) => ({ type: 'keyboard', hidUsage: 0x19, isDown, modifiers: { shift: false, control: false, option: false, command: true } });

  it('sends a text once within 0.85 s, then only the paste keystroke once the host holds it; reading refused, the paste event does it', async () => {
    for (const permissions of [READ_AND_WRITE, ['clipboard-write']]) {
      const { page, session } = await streaming(permissions, { fakeClock: true });
      await page.evaluate(() => navigator.clipboard.writeText('hello from the device'));
      await page.keyboard.press('Control+KeyV');
      await page.clock.runFor(100);
      await session.waitFor(() => pasted(session).length === 1, 'the pasted text');
      await page.clock.runFor(300);
      await page.keyboard.press('Control+KeyV'); // within 0.85 s
      await page.clock.runFor(1000);
      await page.keyboard.press('Control+KeyV'); // the host holds it now
      await page.clock.runFor(100);
      await session.waitFor(() => pasted(session).length === 3, 'the keystroke').catch((error) => {
        throw new Error(`${error.message} (${permissions.join()}): ${JSON.stringify(pasted(session))}`);
      });
      assert.deepEqual(pasted(session), [{ type: 'pasteText', text: 'hello from the device' }, cmdV(true), cmdV(false)], permissions.join());
      await suite.closeAll();
    }
  });

  it('sends a 3000x2000 picture scaled to 1920x1280 and under 600 KiB', async () => {
    const { page, session } = await streaming(READ_AND_WRITE);
    // A gradient with faint noise: several MB as PNG, small as JPEG.
    const original = await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 3000;
      canvas.height = 2000;
      const context = canvas.getContext('2d');
      const data = context.createImageData(3000, 2000);
      let seed = 7;
      for (let i = 0; i < data.data.length; i += 4) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        const pixel = i / 4;
        data.data[i] = (pixel % 3000) / 12 + (seed & 3);
        data.data[i + 1] = Math.floor(pixel / 3000) / 8 + ((seed >> 2) & 3);
        data.data[i + 2] = 128 + ((seed >> 4) & 3);
        data.data[i + 3] = 255;
      }
      context.putImageData(data, 0, 0);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    });
    const png = Buffer.from(original, 'base64');
    assert.ok(png.length > 600 * 1024, `the original is ${png.length} bytes`);
    await page.evaluate(() => {
      document.getElementById('clipboardModal').classList.remove('hidden');
      document.getElementById('clipboardPanel_image').classList.remove('hidden');
    });
    await page.setInputFiles('#clipboardFileInput', { name: 'shot.png', mimeType: 'image/png', buffer: png });
    const message = await session.waitFor((s) => s.received.find((m) => m.type === 'pasteImage'), 'pasteImage', 60000);
    const sent = Buffer.from(message.data, 'base64');
    const info = imageInfo(sent);
    assert.deepEqual([info.width, info.height], [1920, 1280], info.type);
    assert.ok(sent.length < 600 * 1024, `${sent.length} bytes`);
    assert.equal(await page.locator('#clipboardModal').isVisible(), false);
  });

  it('"Paste Image to Mac" sends the device clipboard\'s image, tells when it holds none, and asks for the shortcut where reading is refused', async () => {
    const cases = [
      [READ_AND_WRITE, 'image', null],
      [READ_AND_WRITE, 'text', 'No image found in your device clipboard'],
      [['clipboard-write'], 'image', 'Press Ctrl+V / Cmd+V in this window to paste image'],
    ];
    for (const [permissions, content, toast] of cases) {
      const what = `${permissions.join()} ${content}`;
      const { page, session } = await streaming(permissions, { edition: 'global' });
      await page.evaluate(async (kind) => {
        if (kind === 'text') return navigator.clipboard.writeText('only text');
        const canvas = document.createElement('canvas');
        canvas.width = 40;
        canvas.height = 30;
        canvas.getContext('2d').fillRect(0, 0, 40, 30);
        const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
        return navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
      }, content);
      await page.click('#btnClipboard');
      await page.click('#clipboardTab_image');
      await page.click('#btnClipboardPasteImage');
      if (toast === null) {
        const message = await session.waitFor((s) => s.received.find((m) => m.type === 'pasteImage'), 'pasteImage');
        assert.deepEqual(imageInfo(Buffer.from(message.data, 'base64')), { type: 'png', width: 40, height: 30 });
        await page.waitForFunction(() => document.getElementById('clipboardModal').classList.contains('hidden'));
      } else {
        await page.waitForFunction((text) => document.getElementById('toastNotification').textContent === text, toast);
        if (permissions.length === 1) assert.equal(await page.evaluate(() => document.activeElement?.id), 'clipboardDropZone', what);
        // Messages arrive in the order sent: a key-frame request asked for now comes after anything the button sent.
        const keyframes = () => session.received.filter((m) => m.type === 'keyframe').length;
        const before = keyframes();
        await page.evaluate(() => window.__pipeline.video.requestKeyFrame(true));
        await session.waitFor(() => keyframes() > before, 'a key-frame request after the button');
        assert.equal(session.received.some((m) => m.type === 'pasteImage'), false, what);
        assert.equal(await page.locator('#clipboardModal').isVisible(), true, what);
      }
      await suite.closeAll();
    }
  });

  it('fills the dialog and the device clipboard with the host text, and sends nothing in the viewer role', async () => {
    const { page, session } = await streaming(READ_AND_WRITE);
    await session.sendSealed({ type: 'clipboardData', text: 'copied on the host' });
    await page.waitForFunction(() => document.getElementById('clipboardText').value === 'copied on the host');
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'copied on the host');
    assert.match(await page.locator('#toastNotification').textContent(), /Буфер ПК: "copied on the host"/);

    await session.sendSealed({ type: 'viewOnlyChanged', enabled: true });
    await page.waitForFunction(() => window.__pipeline.state.isViewOnly === true);
    await page.evaluate(() => navigator.clipboard.writeText('not for the host'));
    await page.keyboard.press('Control+KeyV');
    await page.evaluate(() => window.__pipeline.video.requestKeyFrame(true));
    await session.waitFor((s) => s.received.some((m) => m.type === 'keyframe'), 'a key-frame request after the paste');
    assert.deepEqual(pasted(session), []);
    assert.equal(session.received.some((m) => m.type === 'pasteImage'), false);
  });
});
