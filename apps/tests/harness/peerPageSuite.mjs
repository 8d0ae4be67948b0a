// The frame of a suite of page tests against the protocol peer or relay nodes: one Chromium for the suite,
// launched before its first test and closed after its last, and what the test sets: its `client` (the page),
// `relays` and `peer`. closeAll() closes them in that order and forgets them: after each test however it
// ended, and wherever a test is done with one set before it opens the next.
import { after, afterEach, before } from 'node:test';
import { launchBrowser } from './browser.mjs';

export function peerPageSuite(launchOptions = { hostMap: {} }) {
  const suite = {
    browser: null,
    peer: null,
    relays: [],
    client: null,
    async closeAll() {
      const { client, relays, peer } = suite;
      suite.client = null;
      suite.relays = [];
      suite.peer = null;
      try {
        await client?.close();
      } finally {
        try {
          await Promise.all(relays.map((relay) => relay.close()));
        } finally {
          await peer?.close();
        }
      }
    },
  };
  before(async () => {
    suite.browser = await launchBrowser(launchOptions);
  });
  after(() => suite.browser?.close());
  afterEach(() => suite.closeAll());
  return suite;
}
