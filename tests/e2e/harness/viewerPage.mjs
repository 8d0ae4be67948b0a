// The host's own client in Chromium: loaded from the host, logged in through its form, its picture
// sampled, and positions on the picture for clicks.
import assert from 'node:assert/strict';
import { assertNoOutsideRequests, guardedContext, watchedPage } from '../../../apps/tests/harness/browser.mjs';
import { appLoaded } from '../../../apps/tests/harness/clientPage.mjs';
import { COLOUR_TOLERANCE, QUADRANTS } from './desktop.mjs';

// A page in a guarded context (requests beyond loopback refused and recorded, and so are failed requests
// to such addresses), at `url`; init(page) runs before it loads.
export async function openViewer(browser, url, { init } = {}) {
  const { context, violations } = await guardedContext(browser);
  const failed = [];
  context.on('requestfailed', (request) => failed.push(`${request.url()}: ${request.failure()?.errorText}`));
  const { page, problems } = await watchedPage(context);
  if (process.env.ORVANT_TEST_CONSOLE === '1') page.on('console', (m) => console.log('page console:', m.text()));
  if (init) await init(page);
  await page.goto(url);
  await appLoaded(page);
  return {
    page,
    failed,
    async close() {
      await context.close();
      assertNoOutsideRequests(violations);
      if (problems.length > 0) throw new Error(`the page failed: ${problems.join('; ')}`);
    },
  };
}

export async function logIn(page, { password, deviceId }) {
  await page.evaluate((tab) => window.switchLoginTab(tab), deviceId ? 'id' : 'lan');
  if (deviceId) await page.fill('#deviceIdInput', deviceId);
  await page.fill('#password', password);
  await page.click('#connectBtn');
}

// The element the picture is drawn on (the WebCodecs canvas, or the MSE video element when that engine
// draws).
async function pictureElement(page) {
  return page.evaluate(() => (document.getElementById('mseVideo')?.checkVisibility?.() ? 'mseVideo' : 'videoCanvas'));
}

// Waits until the picture shows the desktop's four quadrants; returns the colours sampled at the end.
export async function waitForPattern(page, timeoutMs = 60000) {
  const id = await pictureElement(page);
  const handle = await page.waitForFunction(({ id: elementId, quadrants, tolerance }) => {
    const source = document.getElementById(elementId);
    const width = source?.videoWidth || source?.width || 0;
    const height = source?.videoHeight || source?.height || 0;
    if (width < 16 || height < 16) return false;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(source, 0, 0, width, height);
    const samples = quadrants.map((q) => [...ctx.getImageData(Math.floor(width * q.x), Math.floor(height * q.y), 1, 1).data].slice(0, 3));
    const matches = samples.every((rgb, i) => quadrants[i].rgb.every((v, c) => Math.abs(rgb[c] - v) <= tolerance));
    return matches ? samples : false;
  }, { id, quadrants: QUADRANTS, tolerance: COLOUR_TOLERANCE }, { timeout: timeoutMs, polling: 100 }).catch(async (error) => {
    // Says what the page shows instead.
    const shown = await page.evaluate(() => ['errorMessage', 'connectionBadge', 'reconnectBanner']
      .map((name) => `${name}: ${document.getElementById(name)?.textContent?.trim() ?? ''}`).join('; ')).catch(() => '');
    throw new Error(`the picture never showed the pattern (${shown}): ${error.message}`);
  });
  return handle.jsonValue();
}

// The page position of a point of the picture given as fractions of its width and height (the picture
// keeps its aspect inside its element).
export async function pointOnPicture(page, across, down) {
  const id = await pictureElement(page);
  // The page lays the element out to the picture's shape an animation frame after the picture's size
  // is known; a point taken before that is off by the difference.
  await page.waitForFunction((elementId) => {
    const source = document.getElementById(elementId);
    const rect = source.getBoundingClientRect();
    const width = source.videoWidth || source.width;
    const height = source.videoHeight || source.height;
    return rect.height > 0 && height > 0 && Math.abs(rect.width / rect.height - width / height) < 0.01;
  }, id);
  return page.evaluate(({ elementId, x, y }) => {
    const source = document.getElementById(elementId);
    const rect = source.getBoundingClientRect();
    const width = source.videoWidth || source.width;
    const height = source.videoHeight || source.height;
    const scale = Math.min(rect.width / width, rect.height / height);
    const left = rect.left + (rect.width - width * scale) / 2;
    const top = rect.top + (rect.height - height * scale) / 2;
    return { x: left + width * scale * x, y: top + height * scale * y };
  }, { elementId: id, x: across, y: down });
}

// A logged-in page shows the desktop's pattern; a click at a quarter across and down reaches the test
// window there, typed text arrives key by key, and Ctrl+C arrives as Control+C (this client's Ctrl is
// the host's command key, which is Control here).
export async function showsAndTakesInput(page, desktop) {
  await waitForPattern(page);

  let mark = desktop.events.lines.length;
  const target = await pointOnPicture(page, 0.25, 0.25);
  await page.mouse.click(target.x, target.y);
  const press = await desktop.events.waitFor((e) => e.type === 'button' && e.press, 'a button press on the test window', { from: mark });
  assert.equal(press.button, 1);
  assert.ok(Math.abs(press.x - desktop.width / 4) <= 3 && Math.abs(press.y - desktop.height / 4) <= 3,
    `the click landed at ${press.x},${press.y}`);
  await desktop.events.waitFor((e) => e.type === 'button' && !e.press, 'the button release', { from: mark });

  mark = desktop.events.lines.length;
  await page.keyboard.type('hi');
  await desktop.events.waitFor((e) => e.type === 'key' && !e.press && e.keysym === 'i', 'the typed text', { from: mark });
  assert.deepEqual(desktop.since(mark, 'key').filter((e) => e.press).map((e) => e.keysym), ['h', 'i']);

  mark = desktop.events.lines.length;
  await page.keyboard.press('Control+KeyC');
  const copy = await desktop.events.waitFor((e) => e.type === 'key' && e.press && e.keysym === 'c', 'Control+C', { from: mark });
  assert.equal(copy.control, true, 'C arrives with Control held');
  assert.equal(copy.alt, false);
  await desktop.events.waitFor((e) => e.type === 'key' && !e.press && /^Control/.test(e.keysym), 'Control released', { from: mark });
}
