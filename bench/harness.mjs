// What the harness's scripts share: child processes, the host's resources, the viewers (a program of
// ours printing its pictures, or a page whose canvas draws are sampled) and the host's login page.
import { spawn, execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { launchBrowser, guardedContext } from '../apps/tests/harness/browser.mjs';

const children = [];

export function nowMicroseconds() {
  return Math.round((performance.timeOrigin + performance.now()) * 1000);
}
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A child process whose output lines it emits as "line" events (standard error is kept in child.log); it is
// stopped when the harness ends.
export function start(command, args, { env } = {}) {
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

export async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.stopping = true;
  child.stdin?.end();
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

export function waitForLine(child, pattern, timeoutMs = 30000) {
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

export async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// CPU time of a process and its living descendants (all threads), in seconds; a proxy that forks per
// connection counts with its children.
export function cpuSeconds(pid) {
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
export function bytesOnPort(port) {
  const out = execFileSync('ss', ['-tinH', 'state', 'established', `( sport = :${port} )`], { encoding: 'utf8' });
  let total = 0;
  for (const match of out.matchAll(/bytes_(?:acked|received):(\d+)/g)) total += Number(match[1]);
  return total;
}

// A viewer program of ours printing "F MICROSECONDS CODE" per picture.
export function nativeFrames(child) {
  const frames = [];
  child.on('line', (line) => {
    const [kind, time, code] = line.split(' ');
    if (kind === 'F') frames.push([Number(time), Number(code)]);
  });
  return { frames: () => frames.slice() };
}

// In the page: the draws onto a large canvas of the document are sampled at the marker's blocks once the
// task that made them is over (a picture drawn as several rectangles is one picture), timed on the wall
// clock, with the time of the next rendering update after it (the refresh that shows it).
function sampleCanvasDraws() {
  const points = [[40 / 1920, 40 / 1080], [104 / 1920, 40 / 1080], [168 / 1920, 40 / 1080]];
  const bench = { frames: [] };
  window.__bench = bench;
  const awaitingRefresh = [];
  const sampling = new Set();
  const bits = (rgb) => {
    let value = 0;
    for (let i = 0; i < 3; i++) {
      if (rgb[i] > 170) value |= 1 << i;
      else if (rgb[i] > 85) return -1;
    }
    return value;
  };
  const sample = (context) => {
    sampling.delete(context);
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
    const sample = [time, code, null];
    bench.frames.push(sample);
    awaitingRefresh.push(sample);
  };
  const refresh = () => {
    const time = performance.timeOrigin + performance.now();
    for (const sample of awaitingRefresh.splice(0)) sample[2] = time;
    requestAnimationFrame(refresh);
  };
  requestAnimationFrame(refresh);
  for (const name of ['drawImage', 'putImageData']) {
    const original = CanvasRenderingContext2D.prototype[name];
    CanvasRenderingContext2D.prototype[name] = function draw(...args) {
      const result = original.apply(this, args);
      if (!sampling.has(this)) {
        sampling.add(this);
        queueMicrotask(() => sample(this));
      }
      return result;
    };
  }
}

let browser = null;

export async function closeBrowser() {
  if (browser) await browser.close();
  browser = null;
}

export async function stopChildren() {
  for (const child of children) await stop(child);
}
// guarded: the tests' guard of requests and WebSockets beyond loopback (noVNC refuses the WebSocket that
// Playwright's routing hands it, so its page has only the namespace's guard).
export async function browserViewer(url, { login, guarded = true } = {}) {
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
    frames: async () => (await page.evaluate(() => window.__bench.frames))
      .map(([t, code, shown]) => [Math.round(t * 1000 - offset), code, shown === null ? null : Math.round(shown * 1000 - offset)]),
    close: () => context.close(),
  };
}

// deviceId: through the relay nodes by device ID, else directly to the page's own host.
export async function orvantLogin(page, password, deviceId) {
  await page.waitForFunction(() => window.__APP_JS_LOADED__ === true);
  await page.evaluate((tab) => window.switchLoginTab(tab), deviceId ? 'id' : 'lan');
  if (deviceId) await page.fill('#deviceIdInput', deviceId);
  await page.fill('#password', password);
  await page.click('#connectBtn');
}

