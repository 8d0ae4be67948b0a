// The performance harness (bench/perf.sh starts it inside a loopback-only network namespace, on an Xvfb of
// its own at 1920x1080). Plays the scenes of orvant-bench-scenes on that display and watches them through
// every viewer path, reporting per path and scene: latency from a change drawn on the X display to the
// changed pixel in the viewer (p50, p95), pictures per second, Mbit/s on the wire and host CPU.
//
//   node bench/perf.mjs --build DIR [--seconds N] [--paths a,b] [--scenes a,b] [--json FILE]
// Paths: orvant-native, orvant-browser, vnc-novnc, ffmpeg-x11grab.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir, loadavg } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { launchBrowser, guardedContext } from '../Apps/tests/harness/browser.mjs';
import { startHost } from './host.mjs';

const options = { seconds: 10, paths: 'orvant-native,orvant-browser,vnc-novnc,ffmpeg-x11grab', scenes: 'idle,typing,scrolling,motion' };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!options.build) throw new Error('--build DIR is required');
const build = path.resolve(options.build);
const seconds = Number(options.seconds);
const scenes = options.scenes.split(',');
const paths = options.paths.split(',');
const work = mkdtempSync(path.join(tmpdir(), 'orvant-perf-'));
const children = [];

function nowMicroseconds() {
  return Math.round((performance.timeOrigin + performance.now()) * 1000);
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A child process whose output lines it emits as "line" events (standard error is kept in child.log); it is
// stopped when the harness ends.
function start(command, args, { env } = {}) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
  children.push(child);
  child.log = [];
  createInterface({ input: child.stdout }).on('line', (line) => child.emit('line', line));
  createInterface({ input: child.stderr }).on('line', (line) => { if (child.log.length < 200) child.log.push(line); });
  child.on('error', (error) => child.log.push(String(error)));
  child.on('exit', (code, signal) => {
    if (!child.stopping) console.log(`${command} ended early (${code ?? signal}): ${child.log.slice(-12).join(' | ')}`);
  });
  return child;
}

async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.stopping = true;
  child.stdin?.end();
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

function waitForLine(child, pattern, timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    const finish = (fn, value) => {
      clearTimeout(timer);
      child.off('line', onLine);
      child.off('exit', onExit);
      fn(value);
    };
    const onLine = (line) => { if (pattern.test(line)) finish(resolve, line); };
    const onExit = (code) => finish(reject, new Error(`${child.spawnfile} exited with ${code}: ${child.log.join(' | ')}`));
    const timer = setTimeout(() => finish(reject, new Error(`no "${pattern}" from ${child.spawnfile}: ${child.log.join(' | ')}`)), timeoutMs);
    child.on('line', onLine);
    child.on('exit', onExit);
  });
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// CPU time of a process and its living descendants (all threads), in seconds; a proxy that forks per
// connection counts with its children.
function cpuSeconds(pid) {
  let total = 0;
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
    total = (Number(fields[11]) + Number(fields[12])) / 100;
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      for (const child of readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean)) total += cpuSeconds(Number(child));
    }
  } catch {
    // it ended meanwhile
  }
  return total;
}

// Bytes both ways on the established TCP connections whose local port is `port`.
function bytesOnPort(port) {
  const out = execFileSync('ss', ['-tinH', 'state', 'established', `( sport = :${port} )`], { encoding: 'utf8' });
  let total = 0;
  for (const match of out.matchAll(/bytes_(?:acked|received):(\d+)/g)) total += Number(match[1]);
  return total;
}

function percentile(sorted, p) {
  if (sorted.length === 0) return null;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// Latency of each change the viewer showed: the picture where the marker first spells a change's number,
// against when that change was drawn (the latest change with that number drawn before the picture).
function latencies(drawn, frames) {
  const results = [];
  const seen = new Set();
  let previous = null;
  for (const [time, code] of frames) {
    if (code < 0 || code === previous) {
      previous = code < 0 ? previous : code;
      continue;
    }
    previous = code;
    let match = null;
    for (const change of drawn) {
      if (change.time > time) break;
      if (change.sequence % 512 === code) match = change;
    }
    if (!match || seen.has(match.sequence) || time - match.time > 5_000_000) continue;
    seen.add(match.sequence);
    results.push((time - match.time) / 1000);
  }
  return results.sort((a, b) => a - b);
}

const scenesProgram = start(path.join(build, 'bench/orvant-bench-scenes'), []);
await waitForLine(scenesProgram, /^ready$/);

async function play(scene, duration) {
  const log = path.join(work, `${scene}.log`);
  const done = waitForLine(scenesProgram, /^(done|error)/, (duration + 30) * 1000);
  scenesProgram.stdin.write(`scene ${scene} ${duration} ${log}\n`);
  const answer = await done;
  if (answer.startsWith('error')) throw new Error(`scene ${scene}: ${answer}`);
  const text = readFileSync(log, 'utf8').trim();
  return text ? text.split('\n').map((line) => { const [sequence, time] = line.split(' ').map(Number); return { sequence, time }; }) : [];
}

// A viewer program of ours printing "F MICROSECONDS CODE" per picture.
function nativeFrames(child) {
  const frames = [];
  child.on('line', (line) => {
    const [kind, time, code] = line.split(' ');
    if (kind === 'F') frames.push([Number(time), Number(code)]);
  });
  return { frames: () => frames.slice() };
}

// In the page: every draw onto a large canvas of the document is sampled at the marker's blocks, timed
// on the wall clock.
function sampleCanvasDraws() {
  const points = [[40 / 1920, 40 / 1080], [104 / 1920, 40 / 1080], [168 / 1920, 40 / 1080]];
  const bench = { frames: [] };
  window.__bench = bench;
  const bits = (rgb) => {
    let value = 0;
    for (let i = 0; i < 3; i++) {
      if (rgb[i] > 170) value |= 1 << i;
      else if (rgb[i] > 85) return -1;
    }
    return value;
  };
  const sample = (context) => {
    const canvas = context.canvas;
    if (!canvas.isConnected || canvas.width < 1000) return;
    const time = performance.timeOrigin + performance.now();
    let code = 0;
    for (let k = 0; k < 3; k++) {
      const data = context.getImageData(Math.floor(points[k][0] * canvas.width), Math.floor(points[k][1] * canvas.height), 1, 1).data;
      const value = bits(data);
      if (value < 0) { code = -1; break; }
      code |= value << (3 * k);
    }
    bench.frames.push([time, code]);
  };
  for (const name of ['drawImage', 'putImageData']) {
    const original = CanvasRenderingContext2D.prototype[name];
    CanvasRenderingContext2D.prototype[name] = function draw(...args) {
      const result = original.apply(this, args);
      sample(this);
      return result;
    };
  }
}

let browser = null;
// guarded: the tests' guard of requests and WebSockets beyond loopback (noVNC refuses the WebSocket that
// Playwright's routing hands it, so its page has only the namespace's guard).
async function browserViewer(url, { login, guarded = true } = {}) {
  browser ??= await launchBrowser();
  const contextOptions = { viewport: { width: 1920, height: 1080 }, deviceScaleFactor: 1, ignoreHTTPSErrors: true };
  const context = guarded ? (await guardedContext(browser, contextOptions)).context : await browser.newContext(contextOptions);
  await context.addInitScript(sampleCanvasDraws);
  const page = await context.newPage();
  await page.goto(url);
  if (login) await login(page);
  await page.waitForFunction(() => window.__bench.frames.length > 0, null, { timeout: 30000 });
  // The page's wall clock against ours: the sample of the shortest round trip.
  let offset = 0;
  let best = Infinity;
  for (let i = 0; i < 9; i++) {
    const before = nowMicroseconds();
    const inPage = await page.evaluate(() => Math.round((performance.timeOrigin + performance.now()) * 1000));
    const after = nowMicroseconds();
    if (after - before < best) {
      best = after - before;
      offset = inPage - (before + after) / 2;
    }
  }
  return {
    frames: async () => (await page.evaluate(() => window.__bench.frames)).map(([t, code]) => [Math.round(t * 1000 - offset), code]),
    close: () => context.close(),
  };
}

async function orvantLogin(page, password) {
  await page.waitForFunction(() => window.__APP_JS_LOADED__ === true);
  await page.evaluate(() => window.switchLoginTab('lan'));
  await page.fill('#password', password);
  await page.click('#connectBtn');
}

// Each path: start(): { pids, port (the one the viewer's bytes cross), viewer, stop() }.
const pathStarters = {
  async 'orvant-native'() {
    const host = await startHost(build, work);
    if (!host.nativePort) console.log('orvant-native: the host started here serves no native viewers');
    if (!host.nativePort) {
      await host.stop();
      return null;
    }
    const viewer = start(path.join(build, 'bench/orvant-bench-viewer'), ['orvant', String(host.nativePort), host.password, '1920', '1080']);
    const watched = nativeFrames(viewer);
    const mediaPort = Number((await waitForLine(viewer, /^M \d+$/)).split(' ')[1]);
    return { pids: [host.pid], ports: [host.nativePort, mediaPort], frames: watched.frames,
      stop: async () => { await stop(viewer); await host.stop(); } };
  },
  async 'orvant-browser'() {
    const host = await startHost(build, work);
    const viewer = await browserViewer(`https://127.0.0.1:${host.httpsPort}/`, { login: (page) => orvantLogin(page, host.password) });
    return { pids: [host.pid], ports: [host.httpsPort], frames: viewer.frames,
      stop: async () => { await viewer.close(); await host.stop(); } };
  },
  async 'vnc-novnc'() {
    const rfb = await freePort();
    const web = await freePort();
    // x0vncserver is a wrapper that starts this program and leaves; the one that serves is measured.
    const vnc = start('X0tigervnc', ['-display', process.env.DISPLAY, '-rfbport', String(rfb), '-localhost=1', '-SecurityTypes', 'None']);
    await sleep(1000);
    const proxy = start('websockify', ['--web', '/usr/share/novnc', `127.0.0.1:${web}`, `127.0.0.1:${rfb}`]);
    await sleep(1000);
    const viewer = await browserViewer(`http://127.0.0.1:${web}/vnc_lite.html?host=127.0.0.1&port=${web}&scale=false`, { guarded: false });
    return { pids: [vnc.pid, proxy.pid], ports: [web], frames: viewer.frames,
      stop: async () => { await viewer.close(); await stop(proxy); await stop(vnc); } };
  },
  async 'ffmpeg-x11grab'() {
    const port = await freePort();
    const viewer = start(path.join(build, 'bench/orvant-bench-viewer'), ['h264', String(port)]);
    const watched = nativeFrames(viewer);
    await waitForLine(viewer, /^listening$/);
    const ffmpeg = start('ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-framerate', '60', '-video_size', '1920x1080',
      '-i', process.env.DISPLAY, '-c:v', 'libx264', '-preset', 'ultrafast', '-tune', 'zerolatency', '-pix_fmt', 'yuv420p',
      '-flush_packets', '1', '-f', 'h264', `tcp://127.0.0.1:${port}`]);
    return { pids: [ffmpeg.pid], ports: [port], frames: watched.frames,
      stop: async () => { await stop(ffmpeg); await stop(viewer); } };
  },
};

function round(value, digits = 1) {
  return value === null || value === undefined ? null : Number(value.toFixed(digits));
}

const loadAtStart = loadavg().map((value) => value.toFixed(2)).join(', ');
const results = [];
try {
  for (const name of paths) {
    const running = await pathStarters[name]();
    if (!running) {
      console.log(`${name}: not available (see above)`);
      continue;
    }
    try {
      // Warm-up: the first pictures and the encoder's start are not part of any scene.
      await play('typing', 3);
      for (const scene of scenes) {
        await play('idle', 1);
        const cpu0 = running.pids.reduce((sum, pid) => sum + cpuSeconds(pid), 0);
        const bytes0 = running.ports.reduce((sum, port) => sum + bytesOnPort(port), 0);
        const t0 = nowMicroseconds();
        const drawn = await play(scene, seconds);
        const t1 = nowMicroseconds();
        const cpu1 = running.pids.reduce((sum, pid) => sum + cpuSeconds(pid), 0);
        const bytes1 = running.ports.reduce((sum, port) => sum + bytesOnPort(port), 0);
        await sleep(3000);
        const all = await running.frames();
        const frames = all.filter(([time]) => time >= t0 && time <= t1 + 5_000_000);
        const inScene = frames.filter(([time]) => time <= t1).length;
        const wall = (t1 - t0) / 1e6;
        const late = latencies(drawn, frames);
        const row = {
          path: name, scene, changes: drawn.length, changesSeen: late.length,
          p50ms: round(percentile(late, 50)), p95ms: round(percentile(late, 95)),
          fps: round(inScene / wall), mbits: round(((bytes1 - bytes0) * 8) / wall / 1e6, 3),
          hostCpuPercent: round(((cpu1 - cpu0) / wall) * 100),
        };
        results.push(row);
        console.log(JSON.stringify(row));
      }
    } finally {
      await running.stop();
    }
  }
} finally {
  if (browser) await browser.close();
  scenesProgram.stdin.write('quit\n');
  for (const child of children) await stop(child);
  rmSync(work, { recursive: true, force: true });
}

const load = loadavg().map((value) => value.toFixed(2)).join(', ');
console.log(`\nload average (1, 5, 15 min) at the start: ${loadAtStart}; at the end: ${load}\n`);
console.log('| path | scene | p50 ms | p95 ms | changes seen/drawn | fps | Mbit/s | host CPU % |');
console.log('|---|---|---|---|---|---|---|---|');
for (const r of results) {
  console.log(`| ${r.path} | ${r.scene} | ${r.p50ms ?? '-'} | ${r.p95ms ?? '-'} | ${r.changesSeen}/${r.changes} | ${r.fps} | ${r.mbits} | ${r.hostCpuPercent} |`);
}
if (options.json) writeFileSync(options.json, JSON.stringify({ loadAtStart, load, results }, null, 2));
