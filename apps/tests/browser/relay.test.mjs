// Connecting by device ID through relay nodes: the client against two relay stand-ins on loopback that
// answer for the ru and the global node names, with the page's timers on a fake clock.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { selfSignedCertificate } from '../harness/certificates.mjs';
import { appLoaded, CLOCK_START, openClientPage } from '../harness/clientPage.mjs';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { RelayStandIn } from '../relay/RelayStandIn.mjs';

const RU_NODE = '127.0.2.2';
const GLOBAL_NODE = '127.0.2.3';
const HOSTS = { 'ru.orvant.example': RU_NODE, 'global.orvant.example': GLOBAL_NODE };
const DEVICE_ID = '294414422';
const tls = selfSignedCertificate({ dnsNames: Object.keys(HOSTS), ipAddresses: Object.values(HOSTS) });

describe('relay connections', () => {
  const suite = peerPageSuite({ hostMap: HOSTS });

  // Both nodes on port 443 of their loopback addresses; ru first.
  async function startNodes(ruOptions = {}, globalOptions = ruOptions) {
    suite.relays = [
      await RelayStandIn.start({ host: RU_NODE, port: 443, tls, ...ruOptions }),
      await RelayStandIn.start({ host: GLOBAL_NODE, port: 443, tls, ...globalOptions }),
    ];
    return suite.relays;
  }

  // Fills in the ID and the password, then presses `button`.
  async function connectById(options = {}, button = '#connectBtn') {
    suite.client = await openClientPage(suite.browser, { fakeClock: true, ...options });
    const { page } = suite.client;
    await appLoaded(page);
    await page.evaluate(() => window.switchLoginTab('id'));
    await page.fill('#deviceIdInput', DEVICE_ID);
    await page.fill('#password', '123456');
    await page.click(button);
    return page;
  }

  const errorText = (page) => page.locator('#errorMessage').textContent();
  const badge = (page) => page.locator('#connectionBadge').textContent();
  const answerConnect = (reply) => (msg, socket, relay) => {
    if (msg.type !== 'connect') return false;
    relay.sendToBrowser(socket, reply);
    return true;
  };

  it('moves to the secondary node after 7 s without an open socket, and gives up 7 s later', async () => {
    const [ru, global] = await startNodes({ hang: true });
    const page = await connectById();
    await ru.waitFor((e) => e.kind === 'hang', 20000, 'the first node');
    await page.clock.runFor(7000);
    assert.equal(await badge(page), 'Переключение сервера Rendezvous…');
    await page.clock.runFor(200);
    await global.waitFor((e) => e.kind === 'hang', 20000, 'the secondary node');
    assert.equal(await page.locator('#errorMessage').isVisible(), false);
    await page.clock.runFor(7000);
    assert.match(await errorText(page), /⏱️ Сервер Rendezvous не отвечает.*wss:\/\/global\.orvant\.example\/ws/s);
    assert.equal(await badge(page), 'Таймаут');
    assert.equal(await page.locator('#connectBtn').isEnabled(), true);
  });

  it('gives up after the first 7 s where both endpoints are one URL', async () => {
    const [, global] = await startNodes({ hang: true });
    const page = await connectById({ edition: 'global', origin: 'https://127.0.0.1:49393' });
    await global.waitFor((e) => e.kind === 'hang', 20000, 'the global node');
    await page.clock.runFor(7000);
    assert.match(await errorText(page), /⏱️ Rendezvous server timeout/);
    await page.clock.runFor(8000);
    assert.equal(global.events.filter((e) => e.kind === 'hang').length, 1, 'no second attempt');
  });

  it('asks for the host by ID in clear, and after session_ready starts the encrypted handshake, never the login', async () => {
    const [ru] = await startNodes({ onBrowserMessage: answerConnect({ type: 'session_ready', session_id: 'abc', host_device_id: DEVICE_ID }) });
    const page = await connectById();
    const connect = await ru.waitFor((e) => e.side === 'browser' && e.msg?.type === 'connect');
    assert.deepEqual(connect.msg, { type: 'connect', target_device_id: DEVICE_ID, edition: 'ru' });
    const hello = await ru.waitFor((e) => e.side === 'browser' && e.msg?.type === 'e2ee_client_hello');
    assert.equal(Buffer.from(hello.msg.client_ecdh_pub, 'base64').length, 65);
    assert.equal(Buffer.from(hello.msg.client_nonce, 'base64').length, 32);
    assert.equal(await badge(page), 'Проверка пароля…');
    await page.clock.runFor(2500);
    assert.match(await errorText(page), /Сбой зашифрованного рукопожатия/);
    await ru.waitFor((e) => e.side === 'browser' && e.kind === 'close', 20000, 'the socket to close');
    const sent = ru.browserMessages().map((m) => m.type);
    assert.deepEqual(sent, ['connect', 'e2ee_client_hello'], 'nothing else, no credentials, went to the relay');
  });

  it('refuses a pre-login bridge without encryption', async () => {
    const [ru] = await startNodes({
      onBrowserMessage: answerConnect({ type: 'session_ready', session_id: 'abc', host_device_id: DEVICE_ID, mode: 'prelogin_vnc' }),
    });
    const page = await connectById();
    await ru.waitFor((e) => e.side === 'browser' && e.kind === 'close', 20000, 'the socket to close');
    assert.match(await errorText(page), /Незашифрованный мост отклонён/);
    assert.deepEqual(ru.browserMessages().map((m) => m.type), ['connect']);
  });

  it('fails over on a relay error before login, and shows the second node\'s error', async () => {
    const [ru, global] = await startNodes(
      { onBrowserMessage: answerConnect({ type: 'error', message: 'Device <b>offline</b>' }) },
      { onBrowserMessage: answerConnect({ type: 'error', message: 'Device <b>offline</b> too' }) },
    );
    const page = await connectById();
    await ru.waitFor((e) => e.kind === 'close', 20000, 'the first node to be left');
    await page.clock.runFor(200);
    await global.waitFor((e) => e.side === 'browser' && e.msg?.type === 'connect', 20000, 'the secondary node');
    await global.waitFor((e) => e.kind === 'close', 20000, 'the secondary node to be left');
    assert.match(await errorText(page), /Ошибка подключения к ПК\s*Device <b>offline<\/b> too/);
    assert.equal(await page.locator('#errorMessage b').count(), 0, 'the relay text is not markup');
  });

  it('keeps a reconnection by device ID going while the nodes answer that the host is offline', async () => {
    const [ru, global] = await startNodes({ onBrowserMessage: answerConnect({ type: 'error', message: 'Device not found or offline' }) });
    // A reboot wait that ran out: its help card's retry reconnects by the ID in the field.
    const expired = { isRebooting: true, startTime: CLOCK_START.getTime() - 95000, timeoutSeconds: 90, target: DEVICE_ID, deviceId: DEVICE_ID, isRelay: true, isAuthRestart: false, targetName: 'Studio', ip: '127.0.0.1' };
    const storeExpired = (p) => p.addInitScript((record) => sessionStorage.setItem('orvantRebootState', JSON.stringify(record)), expired);
    const page = await connectById({ init: storeExpired }, '#btnRebootRetry');
    const connects = () => [ru, global].flatMap((node) => node.browserMessages()).filter((m) => m.type === 'connect').length;
    for (let waited = 0; connects() < 4 && waited < 20000; waited += 200) await page.clock.runFor(200);
    assert.ok(connects() >= 4, `connects after the nodes' first answers: ${connects()}`);
    assert.equal(await page.locator('#errorMessage').isVisible(), false);
    assert.equal(await page.locator('#rebootProgressBanner').isVisible(), true);
  });

  it('answers the relay session and login watchdogs with a fail-over, then a time-out', async () => {
    const cases = [
      [{ onBrowserMessage: (msg) => msg.type === 'connect' }, /Превышено время ожидания ответа от хоста/],
      [{ onBrowserMessage: answerConnect({ type: 'session_ready', session_id: 'abc', host_device_id: DEVICE_ID }) }, null],
    ];
    for (const [options, expected] of cases) {
      const [ru, global] = await startNodes(options);
      const page = await connectById();
      await ru.waitFor((e) => e.side === 'browser' && e.msg?.type === 'connect');
      if (expected) {
        await page.clock.runFor(6000);
        await page.clock.runFor(200);
        await global.waitFor((e) => e.side === 'browser' && e.msg?.type === 'connect', 20000, 'the secondary node');
        await page.clock.runFor(6000);
        assert.match(await errorText(page), expected);
        assert.equal(await badge(page), 'Таймаут');
      } else {
        // The handshake gets no answer either: it ends the attempt at 2.5 s, before the 6 s login watchdog.
        await page.clock.runFor(2500);
        assert.equal(global.browserMessages().length, 0);
      }
      await suite.closeAll();
    }
  });

  it('hands over only to a host whose key is pinned for that device ID', async () => {
    const handover = { type: 'handover_to_server', mac_name: 'Mac', device_id: DEVICE_ID, mac_ip: '127.0.0.1' };
    for (const pinned of [false, true]) {
      let answered = false;
      const [ru] = await startNodes({
        onBrowserMessage: (msg, socket, relay) => {
          if (msg.type !== 'connect' || answered) return false;
          answered = true;
          relay.sendToBrowser(socket, handover);
          return true;
        },
      });
      const init = pinned
        ? (page) => page.addInitScript((id) => localStorage.setItem(`orvantHostKey_${id}`, 'AAAA'), DEVICE_ID)
        : undefined;
      const page = await connectById({ init });
      await ru.waitFor((e) => e.kind === 'close', 20000, 'the relay socket to close');
      await page.clock.runFor(800);
      if (pinned) {
        const connects = await ru.waitFor((e) => ru.browserMessages('connect').length === 2, 20000, 'a second connect');
        assert.ok(connects);
        assert.deepEqual(ru.browserMessages('connect')[1], { type: 'connect', target_device_id: DEVICE_ID, edition: 'ru' });
      } else {
        assert.match(await errorText(page), /Передача сеанса отклонена/);
        await page.clock.runFor(2000);
        assert.equal(ru.browserMessages('connect').length, 1);
      }
      await suite.closeAll();
    }
  });

  it('aborts a hanging attempt when a field is edited', async () => {
    const [ru] = await startNodes({ hang: true });
    const page = await connectById();
    await ru.waitFor((e) => e.kind === 'hang');
    assert.equal(await page.locator('#connectBtn').isEnabled(), false);
    await page.locator('#password').pressSequentially('7');
    assert.equal(await page.locator('#connectBtn').isEnabled(), true);
    await page.clock.runFor(15000);
    assert.equal(await page.locator('#errorMessage').isVisible(), false, 'no watchdog of the aborted attempt fires');
    assert.equal(await badge(page), 'Не в сети');
  });

  it('still connects when the browser blocks storage', async () => {
    const [ru] = await startNodes();
    const blockStorage = (page) => page.addInitScript(() => {
      for (const name of ['localStorage', 'sessionStorage']) {
        Object.defineProperty(window, name, { get() { throw new DOMException('blocked', 'SecurityError'); } });
      }
    });
    const page = await connectById({ init: blockStorage });
    const connect = await ru.waitFor((e) => e.side === 'browser' && e.msg?.type === 'connect');
    assert.equal(connect.msg.target_device_id, DEVICE_ID);
    assert.equal(await page.evaluate(() => window.__APP_JS_LOADED__), true);
  });
});
