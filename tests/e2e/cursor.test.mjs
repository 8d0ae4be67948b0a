// The host's cursor in Chromium: whatever cursor the host's display shows becomes the pointer over the
// picture, the image the host read with its hot spot, and a change on the display follows.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { promisify } from 'node:util';
import { describe, it } from 'node:test';
import { assertCleanLogs } from './harness/audit.mjs';
import { startServerProgram } from './harness/host.mjs';
import { hostOnDesktop } from './harness/suite.mjs';
import { logIn, openViewer, waitForPattern } from './harness/viewerPage.mjs';

const ROOT_CURSOR = process.env.ORVANT_E2E_ROOT_CURSOR ?? '';
// Glyphs of the X cursor font: the pointing hand and the text beam.
const GLYPHS = [60, 152];

// Gives the display's root window (and so the test window, which has no cursor of its own) a cursor of
// the cursor font; returns the cursor the display then shows: {width, height, xhot, yhot}.
async function setDisplayCursor(display, glyph) {
  if (!ROOT_CURSOR) throw new Error('ORVANT_E2E_ROOT_CURSOR is not set (the test command sets it to the built program)');
  const { stdout } = await promisify(execFile)(ROOT_CURSOR, [String(glyph)], { env: { ...process.env, DISPLAY: display } });
  return JSON.parse(stdout);
}

describe('the host cursor in Chromium', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  const suite = hostOnDesktop({ startHost: (desktop) => startServerProgram({ desktop, password, slot: 6 }), browser: { hostMap: {} } });

  it('shows the display\'s cursor with its hot spot over the picture and follows each change', async () => {
    const { host, browser, desktop } = suite;
    const viewer = await openViewer(browser, `${host.origin}/`);
    try {
      const { page } = viewer;
      await logIn(page, { password });
      await waitForPattern(page);
      for (const glyph of GLYPHS) {
        const shown = await setDisplayCursor(desktop.display, glyph);
        const handle = await page.waitForFunction((hot) => {
          const value = document.getElementById('displayContainer').style.cursor;
          const match = /^url\("(data:image\/png;base64,[A-Za-z0-9+/=]+)"\) (\d+) (\d+), [a-z-]+$/.exec(value);
          return match && Number(match[2]) === hot.xhot && Number(match[3]) === hot.yhot ? match[1] : false;
        }, shown, { timeout: 20000, polling: 100 });
        const dataUrl = await handle.jsonValue();
        const size = await page.evaluate(async (url) => {
          const image = new Image();
          image.src = url;
          await image.decode();
          return { width: image.naturalWidth, height: image.naturalHeight };
        }, dataUrl);
        assert.deepEqual(size, { width: shown.width, height: shown.height }, `glyph ${glyph}`);
        const same = await page.evaluate(() => ['videoCanvas', 'mseVideo'].map((id) => document.getElementById(id).style.cursor));
        assert.ok(same.every((value) => value.includes(dataUrl)), 'the canvas and the video element show it too');
      }
    } finally {
      await viewer.close();
    }
  });

  it('leaves no secret in any log line and no refused attempt beyond loopback', () => {
    assertCleanLogs(suite.host, { password });
  });
});
