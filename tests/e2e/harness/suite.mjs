// The set-up every test file shares: inside the loopback-only namespace, a desktop of the file's own, the
// host on it and, when asked, Chromium, each in the returned object once the file's tests run; after
// them everything is closed, also when a part failed.
import { after, before } from 'node:test';
import { launchBrowser } from '../../../apps/tests/harness/browser.mjs';
import { assertLoopbackNamespace } from '../../../apps/tests/harness/loopback.mjs';
import { startDesktop } from './desktop.mjs';
import { closeAll } from './lines.mjs';

// startHost(desktop): the host, started. browser: the options of launchBrowser (or a function of the
// suite giving them), or none for no browser.
// extras(suite): more resources for the file (each with close()), closed first.
export function hostOnDesktop({ startHost, browser = null, extras = () => ({}) }) {
  const suite = {};
  let more = {};
  before(async () => {
    assertLoopbackNamespace();
    suite.desktop = await startDesktop();
    suite.host = await startHost(suite.desktop);
    if (browser) suite.browser = await launchBrowser(typeof browser === 'function' ? browser(suite) : browser);
    more = await extras(suite);
    Object.assign(suite, more);
  });
  after(async () => {
    await closeAll(...Object.values(more), suite.browser, suite.host, suite.desktop);
  });
  return suite;
}
