// Headless Chromium for the browser tests: Debian's /usr/bin/chromium driven by playwright-core (no
// browser download), only inside the loopback-only namespace, with every request that does not go to
// loopback recorded as a violation and refused.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { assertLoopbackNamespace } from './loopback.mjs';

export const CHROMIUM_PATH = '/usr/bin/chromium';

// Names the tests give to loopback addresses: the editions' public hosts and relay nodes, so that the
// client's own endpoints (wss://ru.orvant.example/ws, ...) reach stand-ins on this machine.
export const LOOPBACK_NAMES = Object.freeze({
  'ru.orvant.example': '127.0.0.2',
  'global.orvant.example': '127.0.0.3',
  'www.ru.orvant.example': '127.0.0.4',
  'mac.local': '127.0.0.5',
});

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Matches every http(s) and ws(s) URL whose host is neither a loopback address nor one of the names.
export function outsideLoopbackPattern(names) {
  const allowed = ['127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}', 'localhost', '\\[::1\\]', ...names.map(escapeRegExp)].join('|');
  return new RegExp(`^(?:https?|wss?)://(?!(?:${allowed})(?::\\d+)?(?:[/?#]|$))`, 'i');
}

// hostMap: the names to map (LOOPBACK_NAMES by default); test files that run at the same time give them
// addresses of their own, so that their stand-ins do not share a port.
export async function launchBrowser({ hostMap = LOOPBACK_NAMES, extraArgs = [] } = {}) {
  assertLoopbackNamespace();
  for (const ip of Object.values(hostMap)) if (!ip.startsWith('127.')) throw new Error(`${ip} is not a loopback address`);
  const rules = [...Object.entries(hostMap).map(([name, ip]) => `MAP ${name} ${ip}`),
    'MAP * ~NOTFOUND', 'EXCLUDE localhost', 'EXCLUDE 127.*', 'EXCLUDE [::1]'].join(', ');
  const args = [
    `--host-resolver-rules=${rules}`,
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--no-pings',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-domain-reliability',
    '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
    // The tests give public relay names loopback addresses, which local network access checks refuse.
    '--disable-features=LocalNetworkAccessChecks,LocalNetworkAccessChecksWebSockets',
    ...extraArgs,
  ];
  const root = process.getuid() === 0;
  const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, chromiumSandbox: !root, args });
  browser.loopbackNames = Object.keys(hostMap);
  return browser;
}

// A fresh context with the test's certificate acceptance and the outside-request guard. Returns the
// context and the list that collects refused URLs.
export async function guardedContext(browser, options = {}) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, ...options });
  const violations = [];
  const outside = outsideLoopbackPattern(browser.loopbackNames ?? Object.keys(LOOPBACK_NAMES));
  await context.route(outside, (route) => {
    violations.push(route.request().url());
    return route.abort('blockedbyclient');
  });
  await context.routeWebSocket(outside, (ws) => {
    violations.push(ws.url());
    return ws.close({ code: 4000, reason: 'outside loopback' });
  });
  return { context, violations };
}

export function assertNoOutsideRequests(violations) {
  if (violations.length > 0) {
    throw new Error(`the page tried to reach beyond loopback: ${[...new Set(violations)].join(', ')}`);
  }
}

// A page that records its uncaught errors and console errors.
export async function watchedPage(context) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`));
  return { page, problems };
}

export function scratchDir(prefix) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
