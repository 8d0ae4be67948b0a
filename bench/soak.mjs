// The soak (bench/soak.sh starts it inside a loopback-only network namespace, on an Xvfb of its own):
// for --minutes (60 by default) the host serves a browser client directly, one through the relay stand-in
// by device ID, and a native viewer; each reconnects every 20 s; the relay node (which the host's relay
// link registers with too) is dropped every 5 minutes and the host must register again, the clipboard changes every 10 s and the screen's size changes every 10
// minutes (the capture restarts). Reports the host's RSS, open descriptors and threads at the start and
// the end, and every session that did not come back.
//
//   node bench/soak.mjs --build DIR [--minutes N] [--clients direct,relayed,native] [--json FILE]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { certificateAuthority } from '../apps/tests/harness/certificates.mjs';
import { LOOPBACK_NAMES } from '../apps/tests/harness/browser.mjs';
import { RelayStandIn } from '../apps/tests/relay/RelayStandIn.mjs';
import { browserViewer, closeBrowser, nativeFrames, orvantLogin, sleep, start, stop, stopChildren, waitForLine } from './harness.mjs';
import { startHost } from './host.mjs';

const options = { minutes: 60 };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!options.build) throw new Error('--build DIR is required');
const build = path.resolve(options.build);
const endAt = Date.now() + Number(options.minutes) * 60_000;
const work = mkdtempSync(path.join(tmpdir(), 'orvant-soak-'));
const DEVICE_ID = '517204963';
const RELAY_NODE = LOOPBACK_NAMES['ru.orvant.example'];

function resources(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))[1]);
  return { rssKiB: field('VmRSS'), threads: field('Threads'), descriptors: readdirSync(`/proc/${pid}/fd`).length };
}

const scenes = start(path.join(build, 'bench/orvant-bench-scenes'), []);
await waitForLine(scenes, /^ready$/);
const authority = certificateAuthority();
const tls = authority.issue({ dnsNames: Object.keys(LOOPBACK_NAMES), ipAddresses: [RELAY_NODE] });
const relayCAFile = path.join(work, 'relay-ca.pem');
writeFileSync(relayCAFile, authority.cert);
const host = await startHost(build, work, { relayUrl: `wss://${RELAY_NODE}:443/ws`, relayCAFile });
const startRelay = () => RelayStandIn.start({ host: RELAY_NODE, port: 443, tls, upstreams: { [DEVICE_ID]: `wss://127.0.0.1:${host.httpsPort}/ws` } });
let relay = await startRelay();
const counts = { reconnections: 0, relayDrops: 0, hostRegistrations: 0, clipboardChanges: 0, captureRestarts: 0 };
const failures = [];
// The host's relay link comes (back) to a node within two minutes.
function expectRegistration(node) {
  return node.waitFor((event) => event.side === 'host' && event.kind === 'in' && event.msg?.type === 'register', 120000, 'the host to register')
    .then(() => { counts.hostRegistrations += 1; })
    .catch(() => failures.push({ at: new Date().toISOString(), session: 'host relay link', error: 'did not register again within 120 s' }));
}
let registration = expectRegistration(relay);

// Each client: connect() opens a fresh session and resolves once it shows a picture.
const clients = {
  direct: { connect: () => browserViewer(`https://127.0.0.1:${host.httpsPort}/`, { login: (page) => orvantLogin(page, host.password) }) },
  relayed: { connect: () => browserViewer(`https://127.0.0.1:${host.httpsPort}/`, { login: (page) => orvantLogin(page, host.password, DEVICE_ID) }) },
};
clients.native = {
  async connect() {
    const viewer = start(path.join(build, 'bench/orvant-bench-viewer'), ['orvant', String(host.nativePort), host.password, '1280', '800', host.fingerprint]);
    const frames = nativeFrames(viewer);
    const deadline = Date.now() + 30000;
    while (frames.frames().length === 0) {
      if (Date.now() > deadline || viewer.exitCode !== null) {
        await stop(viewer);
        throw new Error(`no picture: ${viewer.log.slice(-3).join(' | ')}`);
      }
      await sleep(100);
    }
    return { close: () => stop(viewer) };
  },
};

// --clients narrows the soak to some of them, to tell which path a growth comes with.
if (options.clients) {
  const wanted = options.clients.split(',');
  for (const name of wanted) if (!clients[name]) throw new Error(`unknown client ${name}; known: ${Object.keys(clients).join(', ')}`);
  for (const name of Object.keys(clients)) if (!wanted.includes(name)) delete clients[name];
}

const sessions = Object.fromEntries(Object.keys(clients).map((name) => [name, null]));

async function reconnect(name) {
  await sessions[name]?.close().catch(() => {});
  sessions[name] = null;
  try {
    sessions[name] = await clients[name].connect();
    counts.reconnections += 1;
  } catch (error) {
    failures.push({ at: new Date().toISOString(), session: name, error: String(error.message ?? error).split('\n')[0] });
  }
}

// The desktop keeps changing a little, as someone types.
let typing = true;
const typist = (async () => {
  while (typing) {
    scenes.stdin.write(`scene typing 5 ${path.join(work, 'typing.log')}\n`);
    await waitForLine(scenes, /^(done|error)/, 60000).catch(() => {});
  }
})();

for (const name of Object.keys(clients)) await reconnect(name);
const atStart = { ...resources(host.pid), at: new Date().toISOString() };
console.log(`start (host pid ${host.pid}): ${JSON.stringify(atStart)}; sessions: ${Object.keys(clients).join(', ')}`);
const samples = [atStart];
const began = Date.now();
let tick = 0;
let size = 0;
while (Date.now() < endAt) {
  await sleep(Math.max(0, began + (tick + 1) * 10_000 - Date.now()));
  tick += 1;
  const clipboard = spawnSync('xclip', ['-selection', 'clipboard', '-i'], { input: `soak ${tick} ${'x'.repeat(1000)}`, stdio: ['pipe', 'ignore', 'ignore'], timeout: 5000 });
  if (!clipboard.error) counts.clipboardChanges += 1;
  if (tick % 60 === 0) {
    size = 1 - size;
    scenes.stdin.write(size ? 'resize 1600 900\n' : 'resize 1920 1080\n');
    const answer = await waitForLine(scenes, /^(resized|error)/).catch((error) => `error ${error.message}`);
    if (answer === 'resized') counts.captureRestarts += 1;
    else failures.push({ at: new Date().toISOString(), session: 'screen resize', error: answer });
  }
  if (tick % 30 === 0) {
    await registration;
    await relay.close();
    relay = await startRelay();
    counts.relayDrops += 1;
    registration = expectRegistration(relay);
  }
  if (tick % 2 === 0) {
    for (const name of Object.keys(clients)) await reconnect(name);
  }
  if (tick % 6 === 0) {
    const sample = { ...resources(host.pid), at: new Date().toISOString() };
    samples.push(sample);
    console.log(`${sample.at}: RSS ${(sample.rssKiB / 1024).toFixed(1)} MiB, ${sample.descriptors} descriptors, ${sample.threads} threads; ${failures.length} failed`);
  }
}

for (const name of Object.keys(clients)) await sessions[name]?.close().catch(() => {});
typing = false;
await typist;
await registration;
await sleep(5000);
const atEnd = { ...resources(host.pid), at: new Date().toISOString() };
await relay.close();
await closeBrowser();
await host.stop();
scenes.stdin.write('quit\n');
await stopChildren();
rmSync(work, { recursive: true, force: true });

const load = loadavg().map((value) => value.toFixed(2)).join(', ');
const report = { minutes: Number(options.minutes), atStart, atEnd, rssGrowthMiB: (atEnd.rssKiB - atStart.rssKiB) / 1024, counts, failures, load, samples };
console.log(`\nsoak of ${options.minutes} min, load average at the end ${load}`);
console.log(`RSS ${(atStart.rssKiB / 1024).toFixed(1)} -> ${(atEnd.rssKiB / 1024).toFixed(1)} MiB (growth ${report.rssGrowthMiB.toFixed(1)} MiB); descriptors ${atStart.descriptors} -> ${atEnd.descriptors}; threads ${atStart.threads} -> ${atEnd.threads}`);
console.log(`reconnections ${counts.reconnections}, relay drops ${counts.relayDrops}, host registrations ${counts.hostRegistrations}, clipboard changes ${counts.clipboardChanges}, capture restarts ${counts.captureRestarts}`);
console.log(`sessions that did not come back: ${failures.length}${failures.length ? `\n${failures.map((f) => `  ${f.at} ${f.session}: ${f.error}`).join('\n')}` : ''}`);
if (options.json) writeFileSync(options.json, JSON.stringify(report, null, 2));
