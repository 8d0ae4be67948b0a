// The page starting up in Chromium: versions and title per edition, public web mode, the script guard,
// device-ID grouping and what goes to the host's log.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from '../harness/browser.mjs';
import { appLoaded, openClientPage } from '../harness/clientPage.mjs';

const HOSTS = { 'ru.orvant.example': '127.0.3.2', 'global.orvant.example': '127.0.3.3' };
const VERSION = 'v1.4.0 (2026.12.12.0822)';

describe('page start-up', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser({ hostMap: HOSTS });
  });
  after(() => browser?.close());

  it('shows the version and title of each edition, in its language', async () => {
    const cases = [
      ['ru', 'https://127.0.0.1:49383', `Удалённый рабочий стол Linux — ${VERSION}`, '🚀 Подключиться к ПК', 'Пароль сеанса (PIN)'],
      ['global', 'https://127.0.0.1:49393', `Linux Remote Desktop — ${VERSION}`, '🚀 Connect to PC', 'Session Password (PIN)'],
    ];
    for (const [edition, origin, title, connect, passwordLabel] of cases) {
      const client = await openClientPage(browser, { edition, origin });
      const { page } = client;
      await appLoaded(page);
      assert.equal(await page.title(), title);
      for (const id of ['clientVersionTag', 'clientHeaderVersion', 'brandVersionTag', 'smServerVersion']) {
        const text = await page.evaluate((el) => document.getElementById(el)?.textContent ?? null, id);
        if (text !== null) assert.equal(text, VERSION, `${edition} #${id}`);
      }
      assert.equal((await page.textContent('#connectBtnText')).trim(), connect);
      assert.equal(await page.textContent('#passwordLabel'), passwordLabel);
      assert.equal(await page.locator('#globalErrorBanner').isVisible(), false);
      await client.close();
    }
  });

  it('hides the tabs, the LAN tab and the discovery box only in public web mode', async () => {
    const cases = [
      ['https://ru.orvant.example', true],
      ['https://127.0.0.1:49383', false],
    ];
    for (const [origin, hidden] of cases) {
      const client = await openClientPage(browser, { origin });
      const { page } = client;
      await appLoaded(page);
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('public-web-mode')), hidden, origin);
      assert.equal(await page.locator('#loginTabs').isVisible(), !hidden, origin);
      await page.evaluate(() => window.switchLoginTab('lan'));
      assert.equal(await page.locator('#groupServerAddress').isVisible(), !hidden, `${origin} LAN tab`);
      assert.equal(await page.locator('#tabBtnLan').getAttribute('aria-selected'), hidden ? 'false' : 'true');
      await client.close();
    }
  });

  it('reports a script that never ran', async () => {
    const cases = [
      [{ missing: ['app.js'] }, 'Client script failed to load.'],
      [{}, null],
    ];
    for (const [serve, expected] of cases) {
      const client = await openClientPage(browser, { edition: 'global', origin: 'https://127.0.0.1:49393', serve, fakeClock: true });
      const { page } = client;
      await page.waitForLoadState('load');
      await page.clock.runFor(1600);
      const banner = page.locator('#globalErrorBanner');
      if (expected) {
        assert.equal(await banner.isVisible(), true);
        assert.match(await banner.textContent(), /⚠️ Client script failed to load\. Please reload the page/);
      } else {
        assert.equal(await banner.isVisible(), false);
      }
      await client.close();
    }
  });

  it('groups the device ID as it is typed', async () => {
    const client = await openClientPage(browser);
    const { page } = client;
    await appLoaded(page);
    // The page gives the empty field the focus a moment after start-up; keys typed before that moment
    // would be split between this field and the password field.
    await page.waitForFunction(() => document.activeElement?.id === 'deviceIdInput');
    for (const [typed, shown] of [['12345678901', '123 456 789'], ['12345', '123 45']]) {
      await page.fill('#deviceIdInput', '');
      await page.locator('#deviceIdInput').pressSequentially(typed);
      assert.equal(await page.inputValue('#deviceIdInput'), shown);
    }
    await client.close();
  });

  it('logs the page address without its query or fragment', async () => {
    const client = await openClientPage(browser, {
      path: '/c/grant_eyJpZCI6IjEifQ.c2ln?token=ov1_abc#pwd=hunter2', serve: { anyPathIsPage: true },
    });
    const { page, logLines } = client;
    await appLoaded(page);
    await logLines.waitFor((lines) => lines.length > 0, 'the first log line');
    assert.ok(logLines.includes('Web client initialized on: https://127.0.0.1:49383/c/[token] (build 2026.12.12.0822)'), logLines.join('\n'));
    for (const line of logLines) assert.doesNotMatch(line, /ov1_|grant_|hunter2|token=/);
    await client.close();
  });
});
