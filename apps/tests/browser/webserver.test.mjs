// The client as the host's own web server serves it: the copies built into the program, the page
// rewritten for the request, and the log route.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { assertNoOutsideRequests, guardedContext, launchBrowser, watchedPage } from '../harness/browser.mjs';
import { startWebTestHost } from '../harness/webTestHost.mjs';

const appsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const FOLDERS = { ru: 'web-client-ru', global: 'web-client-global' };

describe('client served by the host', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser({ hostMap: {} });
  });
  after(() => browser?.close());

  it('serves each edition the client built into it, with the page rewritten for the request', async () => {
    for (const [edition, title] of [['ru', 'Удалённый рабочий стол Linux — '], ['global', 'Linux Remote Desktop — ']]) {
      const host = await startWebTestHost({ edition });
      const { context, violations } = await guardedContext(browser);
      try {
        const { page, problems } = await watchedPage(context);
        await page.goto(`${host.origin}/`);
        await page.waitForFunction(() => window.__APP_JS_LOADED__ === true);
        assert.ok((await page.title()).startsWith(title), edition);
        for (const name of ['app.js', 'style.css', 'manifest.json']) {
          const served = await (await context.request.get(`${host.origin}/${name}`)).body();
          assert.ok(served.equals(readFileSync(path.join(appsDir, FOLDERS[edition], name))), `${edition} ${name}`);
        }
        const config = await page.evaluate(() => window.__SERVER_CONFIG__);
        assert.equal(config.serverName, 'Test Mac');
        assert.equal(config.httpsPort, host.port);
        assert.equal(await page.inputValue('#serverAddress'), `127.0.0.1:${host.port}`);
        const scripts = await page.evaluate(() => [...document.querySelectorAll('script[src], link[rel=stylesheet]')].map((e) => e.getAttribute('src') ?? e.getAttribute('href')));
        for (const link of scripts) assert.match(link, /^\/(app\.js|style\.css)\?v=\d{10}$/, 'stamped with the time of the request');
        for (let i = 0; i < 750 && !host.clientLog().includes('Web client initialized'); i += 1) await page.waitForTimeout(20);
        assert.match(host.clientLog(), new RegExp(`\\] Web client initialized on: https://127\\.0\\.0\\.1:${host.port}/ \\(build 2026\\.12\\.12\\.0822\\)`));
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
        await host.close();
      }
      assertNoOutsideRequests(violations);
    }
  });
});
