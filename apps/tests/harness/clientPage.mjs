// One client page in a fresh guarded context, served from the built folder. close() fails the test when
// the page tried to reach anything beyond loopback or threw an uncaught error.
import { assertNoOutsideRequests, guardedContext, watchedPage } from './browser.mjs';
import { serveClient } from './clientFiles.mjs';

// The time the fake page clock starts at; tests move it with page.clock.runFor().
export const CLOCK_START = new Date('2027-01-15T10:00:00Z');

// options: edition ('ru'), origin, path ('/'), serve (see serveClient), fakeClock (install a paused
// clock), init(page, context) before the page loads, contextOptions for the browser context.
export async function openClientPage(browser, options = {}) {
  const { edition = 'ru', origin = 'https://127.0.0.1:49383', path = '/', serve = {}, fakeClock = false, init, contextOptions = {} } = options;
  const { context, violations } = await guardedContext(browser, contextOptions);
  const { logLines } = await serveClient(context, origin, edition, serve);
  const { page, problems } = await watchedPage(context);
  // ORVANT_TEST_CONSOLE=1 shows the page's console in the test output.
  if (process.env.ORVANT_TEST_CONSOLE === '1') page.on('console', (m) => console.log('page console:', m.text()));
  if (fakeClock) {
    await page.clock.install({ time: CLOCK_START });
    await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 1000));
  }
  if (init) await init(page, context);
  await page.goto(origin + path);
  return {
    context,
    page,
    problems,
    violations,
    logLines,
    async close() {
      await context.close();
      assertNoOutsideRequests(violations);
      if (problems.length > 0) throw new Error(`the page failed: ${problems.join('; ')}`);
    },
  };
}

export async function appLoaded(page) {
  await page.waitForFunction(() => window.__APP_JS_LOADED__ === true);
}

export async function visible(page, selector) {
  return page.locator(selector).isVisible();
}
