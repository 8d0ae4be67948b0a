// The LAN search against the host's real web server: several orvant-web-test-host instances on loopback,
// the subnets and scan ports set to 127.0.0 and the hosts' ports, and the page's clock faked so that
// passes, pruning and the 180 s stop happen on the test's command.
import assert from 'node:assert/strict';
import { createServer as createHttpsServer } from 'node:https';
import { createServer as createTcpServer } from 'node:net';
import { afterEach, describe, it } from 'node:test';
import { assertNoOutsideRequests, guardedContext, watchedPage } from '../harness/browser.mjs';
import { selfSignedCertificate } from '../harness/certificates.mjs';
import { CLOCK_START, appLoaded, openClientPage } from '../harness/clientPage.mjs';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { authSuccess, openPeerPage, sessionReady, submitLogin } from '../harness/session.mjs';
import { startWebTestHost } from '../harness/webTestHost.mjs';
import { RelayStandIn } from '../relay/RelayStandIn.mjs';

const listen = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
const closeServer = (server) => new Promise((resolve) => server.close(() => resolve()));

// Answers every request like a probe route, but as another service.
async function otherService() {
  const server = createHttpsServer(selfSignedCertificate(), (request, response) => {
    response.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    response.end(JSON.stringify({ service: 'SomethingElse', serverName: 'Printer', serverUUID: 'printer', localIPs: [] }));
  });
  await new Promise((resolve) => server.listen(0, resolve));
  return {
    port: server.address().port,
    close: () => {
      server.closeAllConnections();
      return closeServer(server);
    },
  };
}

// A port where connections are taken and dropped at once: nothing that answers.
async function silentPort() {
  const server = createTcpServer((socket) => socket.destroy());
  const port = await listen(server);
  return { port, close: () => closeServer(server) };
}

const scanSettings = (ports) => JSON.stringify({ fallbackSubnet: '127.0.0', alternateSubnets: [], ports });

const storeSettings = (page, ports) => page.addInitScript((value) => {
  if (!sessionStorage.getItem('settingsStored')) {
    localStorage.setItem('orvantDiscoverySettings', value);
    sessionStorage.setItem('settingsStored', '1');
  }
}, scanSettings(ports));

const items = (page) => page.locator('#discoveredList .discovered-item').evaluateAll((rows) => rows.map((row) => ({
  name: row.querySelector('.discovered-name').textContent,
  address: row.querySelector('.discovered-address').textContent,
  newTab: row.querySelector('.discovered-newtab')?.getAttribute('href') ?? null,
})));

const text = (page, id) => page.locator(`#${id}`).textContent();

// Moves the fake clock in small steps until the condition holds in the page.
async function advanceUntil(page, condition, stepMs = 100, limitMs = 20000) {
  for (let moved = 0; moved <= limitMs; moved += stepMs) {
    if (await page.evaluate(condition)) return;
    await page.clock.runFor(stepMs);
  }
  throw new Error(`not reached within ${limitMs} ms of page time: ${condition}`);
}

// Every clean-up runs, newest first, even when one fails; the first failure is reported.
async function runCleanups(cleanups) {
  let failure = null;
  for (const cleanup of cleanups.splice(0).reverse()) {
    try {
      await cleanup();
    } catch (error) {
      failure ??= error;
    }
  }
  if (failure) throw failure;
}

// A suite's frame: one Chromium for its tests, and the clean-ups each test registers, run after it.
function browserSuite(launchOptions) {
  const suite = peerPageSuite(launchOptions);
  suite.cleanups = [];
  afterEach(() => runCleanups(suite.cleanups));
  return suite;
}

// A pass has ended once its list is no longer busy (on real time: the probes all end by themselves). A pass
// probes 254 addresses on two ports, each a TLS handshake with a test host: on a loaded machine, with the
// hosts of a sanitizer tree, that can take minutes.
const passEnded = (page) => page.waitForFunction(() => document.getElementById('discoveredList').getAttribute('aria-busy') === 'false', null, { timeout: 240000 });

// The next pass starts 2 s after the last one ended.
async function nextPass(page, n) {
  await page.clock.runFor(2000);
  assert.match(await text(page, 'discoveredMetrics'), new RegExp(`Проход ${n}`));
}

describe('LAN search', () => {
  const suite = browserSuite({ hostMap: { 'ru.orvant.example': '127.0.0.2' } });
  const { cleanups } = suite;

  it('lists each host once, only real servers, keeps this host and its LAN list, and prunes a gone host after three failed probes', async () => {
    const other = await otherService();
    cleanups.push(() => other.close());
    const studio = await startWebTestHost({ name: 'Studio Mac', uuid: 'uuid-studio' });
    let studioOpen = true;
    cleanups.push(() => studioOpen && studio.close());
    const office = await startWebTestHost({ name: 'Office Mac', uuid: 'uuid-office' });
    let officeOpen = true;
    cleanups.push(() => officeOpen && office.close());
    // The serving host's own LAN list finds the office host.
    const serving = await startWebTestHost({ lanScanPort: office.port });
    cleanups.push(() => serving.close());

    const { context, violations } = await guardedContext(suite.browser);
    cleanups.push(async () => {
      await context.close();
      assertNoOutsideRequests(violations);
    });
    const { page, problems } = await watchedPage(context);
    await page.clock.install({ time: CLOCK_START });
    await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 1000));
    // Every address answers on both ports: first as another service, which must not count, then as the studio host.
    await storeSettings(page, [other.port, studio.port]);
    await page.goto(`${serving.origin}/`);
    await appLoaded(page);
    await page.click('#tabBtnLan');
    await page.click('#btnScanNetwork');
    assert.equal(await page.locator('#discoveredServersBox').isVisible(), true);
    assert.equal(await text(page, 'btnToggleScan'), 'Стоп');
    await passEnded(page);
    const listed = await items(page);
    assert.deepEqual(listed.map((item) => item.name), ['💻 Test Mac (Этот ПК)', '💻 Office Mac', '💻 Studio Mac']);
    assert.equal(listed[0].newTab, null);
    assert.match(listed[1].address, new RegExp(`^127\\.0\\.0\\.\\d+:${office.port}$`));
    // Found first in the batch of .100 to .111, and kept at that address though every address answered.
    assert.match(listed[2].address, new RegExp(`^127\\.0\\.0\\.1(?:0\\d|1[01]):${studio.port}$`));
    assert.equal(listed[2].newTab, `https://${listed[2].address}/`);
    assert.equal(await text(page, 'discoveredTitle'), '✅ Найдено активных серверов: 3');

    await studio.close();
    studioOpen = false;
    await office.close();
    officeOpen = false;
    // Pass 2 prunes twice (two failures), pass 3 once more: then the studio host goes; the rest stay.
    await nextPass(page, 2);
    await passEnded(page);
    assert.equal((await items(page)).length, 3);
    await nextPass(page, 3);
    await page.waitForFunction(() => document.getElementById('discoveredList').querySelectorAll('.discovered-item').length === 2);
    assert.deepEqual((await items(page)).map((item) => item.name), ['💻 Test Mac (Этот ПК)', '💻 Office Mac']);
    assert.match(await text(page, 'discoveredTitle'), /Найдено активных серверов: 2$/);

    await page.click('#btnToggleScan');
    assert.equal(await text(page, 'discoveredTitle'), 'Поиск приостановлен (найдено: 2)');
    assert.equal(await text(page, 'btnToggleScan'), 'Продолжить');
    assert.equal(await page.locator('#btnScanNetwork').getAttribute('class'), 'secondary-btn');
    // Select: the address, the hidden box and the password field's focus.
    await page.locator('#discoveredList .discovered-select').nth(1).click();
    assert.equal(await page.inputValue('#serverAddress'), listed[1].address);
    assert.equal(await page.locator('#discoveredServersBox').isVisible(), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'password');
    assert.deepEqual(problems, []);
  });

  it('stops by itself after 180 s and probes nothing afterwards', async () => {
    const silent = await silentPort();
    cleanups.push(() => silent.close());
    const client = await openClientPage(suite.browser, { fakeClock: true, init: (page) => storeSettings(page, [silent.port]) });
    cleanups.push(() => client.close());
    const { page } = client;
    await appLoaded(page);
    const probes = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/api/probe')) probes.push(request.url());
    });
    await page.click('#btnScanNetworkId');
    await page.waitForFunction(() => document.getElementById('discoveredTitle').textContent === 'Ожидание ПК... (0с, проход 1)', null, { timeout: 60000 });
    assert.equal(await text(page, 'discoveredProgress'), '');
    const scanned = new Set(probes.map((url) => new URL(url).hostname));
    assert.equal(scanned.size, 254);
    assert.equal(probes.filter((url) => new URL(url).hostname === '127.0.0.100')[0], `https://127.0.0.100:${silent.port}/api/probe`);
    assert.ok(probes.indexOf(`https://127.0.0.100:${silent.port}/api/probe`) < probes.indexOf(`https://127.0.0.50:${silent.port}/api/probe`));
    assert.ok(probes.indexOf(`https://127.0.0.99:${silent.port}/api/probe`) < probes.indexOf(`https://127.0.0.201:${silent.port}/api/probe`));

    await page.clock.runFor(180000);
    await page.waitForFunction(() => document.getElementById('btnToggleScan').textContent === 'Продолжить');
    assert.equal(await text(page, 'discoveredTitle'), 'Время вышло (180с). Серверы не найдены');
    assert.equal(await text(page, 'discoveredProgress'), 'Серверы Orvant не найдены. Убедитесь, что ПК включён и находится в той же сети.');
    assert.equal(await page.locator('#discoveredSpinner').isVisible(), false);
    const count = probes.length;
    await page.clock.runFor(30000);
    await page.evaluate(() => 0);
    assert.equal(probes.length, count);
  });

  it('does nothing in public web mode', async () => {
    const client = await openClientPage(suite.browser, { origin: 'https://ru.orvant.example' });
    cleanups.push(() => client.close());
    const { page } = client;
    await appLoaded(page);
    const probes = [];
    page.on('request', (request) => {
      if (/\/api\/(probe|lan-servers)/.test(request.url())) probes.push(request.url());
    });
    await page.click('#btnScanNetworkId');
    await page.evaluate(() => 0);
    assert.equal(await page.locator('#discoveredServersBox').isVisible(), false);
    assert.deepEqual(probes, []);
  });
});

describe('reconnection by the host\'s known addresses', () => {
  const suite = browserSuite({ hostMap: {} });
  const { cleanups } = suite;

  const subText = (page) => page.locator('#reconnectSubText').textContent();
  const searching = () => document.getElementById('reconnectSubText').textContent.includes('Проверка известного IP');

  it('from the third direct attempt probes only the addresses the host reported, and connects where it answers with its UUID', async () => {
    let elsewhere = await startWebTestHost({ name: 'Other Mac', uuid: 'uuid-other' });
    let elsewhereOpen = true;
    cleanups.push(() => elsewhereOpen && elsewhere.close());
    const peer = await ProtocolPeer.start();
    let peerOpen = true;
    cleanups.push(() => peerOpen && peer.close());
    const client = await openPeerPage(suite.browser, peer, { fakeClock: true, init: (page) => storeSettings(page, [elsewhere.port]) });
    cleanups.push(() => client.close());
    const { page } = client;
    await submitLogin(page);
    const session = await peer.session();
    await session.message('auth');
    await session.sendSealed(authSuccess({ serverUUID: 'uuid-moved', serverName: 'Moved Mac', localIPs: ['127.0.0.9'] }));
    await session.message('capabilities');
    await session.sendSealed(sessionReady());
    await page.waitForFunction(() => window.__pipeline.state.isStreaming === true);
    const probes = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/api/probe')) probes.push(request.url());
    });
    const sockets = [];
    page.on('websocket', (ws) => sockets.push(ws.url()));
    // Every text the banner and the toast show, as they change (a connection that follows moves them on).
    await page.evaluate(() => {
      window.__shown = [];
      for (const id of ['reconnectStatusText', 'reconnectSubText', 'toastNotification']) {
        const el = document.getElementById(id);
        new MutationObserver(() => window.__shown.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
      }
    });
    await peer.close();
    peerOpen = false;

    // Attempts 1 and 2 go to the address; the third searches (the clock stands still while it runs).
    await advanceUntil(page, searching);
    assert.equal(sockets.length, 2);
    await page.waitForFunction(() => document.getElementById('reconnectSubText').textContent.includes('ПК перезагружается'));
    assert.equal(await page.locator('#reconnectStatusText').textContent(), 'Ожидание ПК…');
    assert.equal(await subText(page), 'Попытка 3 (7с) • ПК перезагружается…');
    assert.deepEqual(probes, [`https://127.0.0.1:${elsewhere.port}/api/probe`, `https://127.0.0.9:${elsewhere.port}/api/probe`]);
    assert.equal(sockets.length, 2);
    assert.notEqual(await page.evaluate(() => window.__pipeline.state.timers.reconnect), null);

    // The host comes back on another port with its own UUID: the next search finds it and connects there.
    await elsewhere.close();
    elsewhereOpen = false;
    const moved = await startWebTestHost({ name: 'Moved Mac', uuid: 'uuid-moved' });
    cleanups.push(() => moved.close());
    await page.evaluate((value) => localStorage.setItem('orvantDiscoverySettings', value), scanSettings([moved.port]));
    await advanceUntil(page, searching);
    await page.waitForFunction((address) => document.getElementById('serverAddress').value === address, `127.0.0.1:${moved.port}`);
    const shown = await page.evaluate(() => window.__shown);
    for (const expected of ['✅ Сервер найден: Moved Mac (127.0.0.1)! Подключение…', 'Сервер найден!', `Подключение к Moved Mac (127.0.0.1:${moved.port})…`]) {
      assert.ok(shown.includes(expected), expected);
    }
    assert.equal(await page.evaluate(() => window.__pipeline.state.ws?.url), `wss://127.0.0.1:${moved.port}/ws`);
  });
});

describe('relayed reconnection', () => {
  const NODE = '127.0.5.2';
  const DEVICE_ID = '294414422';
  // The fail-over node is given an address where nothing listens.
  const suite = browserSuite({ hostMap: { 'ru.orvant.example': NODE, 'global.orvant.example': '127.0.5.3' } });
  const { cleanups } = suite;

  it('never searches the LAN, even after an earlier direct login', async () => {
    const peer = await ProtocolPeer.start();
    cleanups.push(() => peer.close());
    const tls = selfSignedCertificate({ dnsNames: ['ru.orvant.example'], ipAddresses: [NODE] });
    const relay = await RelayStandIn.start({ host: NODE, port: 443, tls, upstreams: { [DEVICE_ID]: `wss://127.0.0.1:${peer.port}/ws` } });
    let relayOpen = true;
    cleanups.push(() => relayOpen && relay.close());
    const client = await openPeerPage(suite.browser, peer, {
      fakeClock: true,
      init: (page) => page.addInitScript(() => {
        localStorage.setItem('hasConnectedViaIp', 'true');
        localStorage.setItem('lastConnectedDirectAddress', '127.0.0.1:49383');
        localStorage.setItem('serverLocalIPs', JSON.stringify(['127.0.0.9']));
      }),
    });
    cleanups.push(() => client.close());
    const { page } = client;
    await page.fill('#deviceIdInput', DEVICE_ID);
    await page.fill('#password', '314159');
    await page.click('#connectBtn');
    const session = await peer.session();
    await session.message('auth');
    await session.sendSealed(authSuccess({ deviceID: DEVICE_ID, localIPs: ['127.0.0.9'] }));
    await session.message('capabilities');
    await session.sendSealed(sessionReady());
    await page.waitForFunction(() => window.__pipeline.state.isStreaming === true);
    const probes = [];
    page.on('request', (request) => {
      if (request.url().includes('/api/')) probes.push(request.url());
    });
    const sockets = [];
    page.on('websocket', (ws) => sockets.push(ws.url()));
    await relay.close();
    relayOpen = false;
    // Four attempts (1.8, 3.6, 6.6 and 9.6 s) have failed, each through the relay, when the fifth starts.
    await advanceUntil(page, () => document.getElementById('reconnectSubText').textContent.startsWith('Попытка 5 '));
    assert.ok(sockets.length >= 4, sockets.join(', '));
    assert.ok(sockets.every((url) => /^wss:\/\/(?:ru|global)\.orvant\.example\/ws$/.test(url)), sockets.join(', '));
    assert.deepEqual(probes, []);
  });
});

describe('Screen Sharing line, guide card and remote-desktop file', () => {
  const suite = browserSuite({ hostMap: {} });
  const { cleanups } = suite;

  it('shows the host\'s Screen Sharing address only when it offers one, and copies it', async () => {
    const client = await openClientPage(suite.browser, {
      contextOptions: { permissions: ['clipboard-read', 'clipboard-write'] },
      init: (page) => page.addInitScript(() => {
        localStorage.setItem('serverLocalIPs', JSON.stringify(['127.0.0.9']));
        localStorage.setItem('lastConnectedVncPort', '5901');
        localStorage.setItem('lastConnectedVncAvailable', 'true');
      }),
    });
    cleanups.push(() => client.close());
    const { page } = client;
    await appLoaded(page);
    await page.click('#tabBtnLan');
    await page.click('#vncAlternativeCard summary');
    assert.equal(await text(page, 'vncDirectAddr'), 'vnc://127.0.0.9:5901');
    assert.equal(await page.locator('#vncSelfWarning').isVisible(), true);
    await page.fill('#serverAddress', 'mac.local:49383');
    assert.equal(await text(page, 'vncDirectAddr'), 'vnc://mac.local:5901');
    assert.equal(await page.locator('#vncSelfWarning').isVisible(), false);
    await page.click('#btnCopyVncAddr');
    await page.waitForFunction(() => document.getElementById('toastNotification').textContent === '📋 Скопировано: vnc://mac.local:5901');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'vnc://mac.local:5901');

    await page.evaluate(() => localStorage.setItem('lastConnectedVncAvailable', 'false'));
    await page.fill('#serverAddress', 'mac.local:49384');
    assert.equal(await text(page, 'vncDirectAddr'), 'Этот компьютер не предоставляет Общий экран');
    assert.equal(await page.locator('#btnCopyVncAddr').isDisabled(), true);
  });

  it('follows the host\'s own description when the page comes from it', async () => {
    const host = await startWebTestHost();
    cleanups.push(() => host.close());
    const { context, violations } = await guardedContext(suite.browser);
    cleanups.push(async () => {
      await context.close();
      assertNoOutsideRequests(violations);
    });
    const { page } = await watchedPage(context);
    await page.goto(`${host.origin}/`);
    await appLoaded(page);
    assert.equal(await page.evaluate(() => window.__SERVER_CONFIG__.vncAvailable), false);
    assert.equal(await text(page, 'vncDirectAddr'), 'Этот компьютер не предоставляет Общий экран');
  });

  it('downloads the remote-desktop file for the device ID and the proxy, refusing a public host', async () => {
    const client = await openClientPage(suite.browser, { contextOptions: { acceptDownloads: true } });
    cleanups.push(() => client.close());
    const { page } = client;
    await appLoaded(page);
    await page.click('#vncAlternativeCard summary');
    await page.click('#btnDownloadRdp');
    assert.equal(await text(page, 'toastNotification'), '⚠️ Введите 9-значный ID устройства в поле выше');
    assert.match(await page.locator('#deviceIdInput').getAttribute('class'), /input-error/);

    await page.fill('#deviceIdInput', '123456789');
    await page.evaluate(() => { window._lanProxyServers = [{ device_id: '123 456 789', rdp_port: 50002 }]; });
    await page.fill('#rdpHostInput', 'proxy.lan:3389');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btnDownloadRdp')]);
    assert.equal(download.suggestedFilename(), 'Mac_123456789.rdp');
    const { readFileSync } = await import('node:fs');
    const body = readFileSync(await download.path(), 'utf8');
    assert.ok(body.startsWith('full address:s:proxy.lan:50002\r\nloadbalanceinfo:s:mstsh=123456789\r\n'));
    assert.match(body, /\r\nauthentication level:i:2\r\n/);
    assert.ok(body.endsWith('title:s:PC (123 456 789) [Zero-Trust RDP]\r\n'));
    assert.equal(await text(page, 'toastNotification'), '💾 Файл Mac_123456789.rdp сохранён для proxy.lan:50002 (LAN-прокси)');
    assert.equal(await page.inputValue('#rdpHostInput'), 'proxy.lan');
    assert.equal(await page.evaluate(() => localStorage.getItem('orvantRdpHost')), 'proxy.lan');

    await page.click('#btnCopyRdpAddr');
    await page.waitForFunction(() => document.getElementById('toastNotification').textContent.startsWith('📋'));

    // With neither field nor stored host, an address field naming the public site is refused.
    await page.evaluate(() => localStorage.removeItem('orvantRdpHost'));
    await page.fill('#rdpHostInput', '');
    await page.click('#tabBtnLan');
    await page.fill('#serverAddress', 'ru.orvant.example');
    await page.click('#btnDownloadRdp');
    assert.equal(await text(page, 'toastNotification'), '⚠️ VPS не используется для RDP. Укажите локальный IP вашего LAN-прокси или роутера.');
    assert.match(await page.locator('#rdpHostInput').getAttribute('class') ?? '', /input-error/);
  });

  it('opens the guide and starts the LAN search from the help card', async () => {
    const silent = await silentPort();
    cleanups.push(() => silent.close());
    const client = await openClientPage(suite.browser, { init: (page) => storeSettings(page, [silent.port]) });
    cleanups.push(() => client.close());
    const { page } = client;
    await appLoaded(page);
    await page.evaluate(() => document.getElementById('rebootHelpCard').classList.remove('hidden'));
    await page.click('#btnRebootOpenProxyGuide');
    assert.equal(await page.evaluate(() => document.getElementById('vncAlternativeCard').open), true);
    await page.click('#btnRebootScanNet');
    assert.equal(await page.locator('#rebootHelpCard').isVisible(), false);
    assert.match(await page.locator('#tabBtnLan').getAttribute('class'), /active/);
    assert.equal(await page.locator('#discoveredServersBox').isVisible(), true);
    assert.equal(await text(page, 'btnToggleScan'), 'Стоп');
    await page.click('#btnCloseDiscovered');
    assert.equal(await page.locator('#discoveredServersBox').isVisible(), false);
    assert.equal(await text(page, 'btnToggleScan'), 'Продолжить');
  });
});
