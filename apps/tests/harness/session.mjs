// Logging a client page into the protocol peer: the page (served with the pipeline fixture, so that its
// video counters can be read) at the peer's own origin, the direct address, the password, and the host's
// answers up to the stream.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleScript } from '../../web-client/build.mjs';
import { appLoaded, openClientPage } from './clientPage.mjs';

const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'browser', 'fixtures', 'pipeline-entry.js');
const scripts = {};

export async function pipelineScript(edition) {
  scripts[edition] ??= await bundleScript(edition, fixture);
  return scripts[edition];
}

export const RESUME_TOKEN = `rt_${'ab12'.repeat(8)}`;

export async function openPeerPage(browser, peer, options = {}) {
  const edition = options.edition ?? 'ru';
  const client = await openClientPage(browser, {
    ...options,
    edition,
    origin: peer.origin,
    serve: { ...options.serve, replace: { 'app.js': await pipelineScript(edition) } },
  });
  await appLoaded(client.page);
  return client;
}

export async function submitLogin(page, password = '314159') {
  await page.evaluate(() => window.switchLoginTab('lan'));
  await page.fill('#password', password);
  await page.click('#connectBtn');
}

export function authSuccess(extra = {}) {
  return { type: 'authResult', success: true, serverVersion: '1.4.0', serverBuildId: '2026.12.12.0822', reconnectToken: RESUME_TOKEN, ...extra };
}

export function sessionReady(width = 640, height = 360) {
  return {
    type: 'sessionReady', pixelWidth: width, pixelHeight: height, fps: 30, scale: 1, hostPixelWidth: width,
    hostPixelHeight: height, hostLogicalWidth: width, hostLogicalHeight: height, hostScale: 1, buildId: 'b',
    serverVersion: '1.4.0', currentLanguage: 'EN', autostart: false, accessibilityGranted: true,
  };
}

// Logged in and streaming: returns the peer's session.
export async function streamingSession(page, peer, password) {
  await submitLogin(page, password);
  const session = await peer.session();
  await session.message('auth');
  await session.sendSealed(authSuccess());
  await session.message('capabilities');
  await session.sendSealed(sessionReady());
  await page.waitForFunction(() => window.__pipeline.state.isStreaming === true);
  await session.message('setServerCursor');
  return session;
}
