// The performance harness (bench/perf.sh starts it inside a loopback-only network namespace, on an Xvfb of
// its own at 1920x1080). Plays the scenes of orvant-bench-scenes on that display and watches them through
// every viewer path, reporting per path and scene: latency from a change drawn on the X display to the
// changed pixel in the viewer (p50, p95) and, in a page, to the refresh that shows it, distinct changes seen a second beside pictures a second (a stale
// picture counts as a picture, not as a change), Mbit/s on the wire and host CPU.
//
//   node bench/perf.mjs --build DIR [--seconds N] [--paths a,b] [--scenes a,b] [--json FILE]
// Paths: orvant-native, orvant-browser, vnc-novnc, ffmpeg-x11grab. An Orvant path as NAME@DIR runs the host of
// another build tree (built beforehand, e.g. with other encoder settings) beside this one's in the same run.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import path from 'node:path';
import { browserViewer, bytesOnPort, closeBrowser, cpuSeconds, freePort, nativeFrames, nowMicroseconds, orvantLogin, sleep, start,
  stop, stopChildren, waitForLine } from './harness.mjs';
import { startHost } from './host.mjs';

const options = { seconds: 10, paths: 'orvant-native,orvant-browser,vnc-novnc,ffmpeg-x11grab', scenes: 'idle,blink,typing,scrolling,text-scroll,motion' };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!options.build) throw new Error('--build DIR is required');
const build = path.resolve(options.build);
const seconds = Number(options.seconds);
const scenes = options.scenes.split(',');
const paths = options.paths.split(',');
const work = mkdtempSync(path.join(tmpdir(), 'orvant-perf-'));

function percentile(sorted, p) {
  if (sorted.length === 0) return null;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// Latency of each change the viewer showed: the picture where the marker first spells a change's number,
// against when that change was drawn (the latest change with that number drawn before the picture); and
// where the viewer is a page, to the refresh that showed that picture.
function latencies(drawn, frames) {
  const inViewer = [];
  const atRefresh = [];
  const seen = new Set();
  let previous = null;
  for (const [time, code, shown] of frames) {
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
    inViewer.push((time - match.time) / 1000);
    if (shown !== null && shown !== undefined) atRefresh.push((shown - match.time) / 1000);
  }
  const ascending = (a, b) => a - b;
  return { inViewer: inViewer.sort(ascending), atRefresh: atRefresh.sort(ascending) };
}

const scenesProgram = start(path.join(build, 'bench/orvant-bench-scenes'), []);
await waitForLine(scenesProgram, /^ready$/);

// The scenes go where the viewer looks: onto the monitor the host made for it, if it made one (the
// right-most), else the screen's own.
async function followViewer() {
  const monitors = [];
  const listed = new Promise((resolve) => {
    const onLine = (line) => {
      const found = line.match(/^monitor (-?\d+) (-?\d+) (\d+) (\d+)$/);
      if (found) monitors.push(found.slice(1).map(Number));
      if (line === 'end') {
        scenesProgram.off('line', onLine);
        resolve();
      }
    };
    scenesProgram.on('line', onLine);
  });
  scenesProgram.stdin.write('monitors\n');
  await listed;
  const [x, y] = monitors.reduce((best, monitor) => (monitor[0] > best[0] ? monitor : best), [0, 0]);
  const placed = waitForLine(scenesProgram, /^placed$/);
  scenesProgram.stdin.write(`place ${x} ${y}\n`);
  await placed;
  return monitors;
}

async function play(scene, duration) {
  const log = path.join(work, `${scene}.log`);
  const done = waitForLine(scenesProgram, /^(done|error)/, (duration + 30) * 1000);
  scenesProgram.stdin.write(`scene ${scene} ${duration} ${log}\n`);
  const answer = await done;
  if (answer.startsWith('error')) throw new Error(`scene ${scene}: ${answer}`);
  const text = readFileSync(log, 'utf8').trim();
  return text ? text.split('\n').map((line) => { const [sequence, time] = line.split(' ').map(Number); return { sequence, time }; }) : [];
}

// Each path: start(): { pids, port (the one the viewer's bytes cross), viewer, stop() }.
const pathStarters = {
  async 'orvant-native'(hostBuild) {
    const host = await startHost(hostBuild, work);
    const viewer = start(path.join(build, 'bench/orvant-bench-viewer'), ['orvant', String(host.nativePort), host.password, '1920', '1080', host.fingerprint]);
    const watched = nativeFrames(viewer);
    const mediaPort = Number((await waitForLine(viewer, /^M \d+$/)).split(' ')[1]);
    return { pids: [host.pid], ports: [host.nativePort, mediaPort], frames: watched.frames,
      stop: async () => { await stop(viewer); await host.stop(); } };
  },
  async 'orvant-browser'(hostBuild) {
    const host = await startHost(hostBuild, work);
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
    const viewer = start(path.join(build, 'bench/orvant-bench-viewer'), ['flv', '0']);
    const watched = nativeFrames(viewer);
    const port = Number((await waitForLine(viewer, /^listening \d+$/)).split(' ')[1]);
    // Each picture as it is grabbed (no constant-rate queue), in FLV so that the viewer knows where it ends.
    const ffmpeg = start('ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-framerate', '60', '-video_size', '1920x1080',
      '-i', process.env.DISPLAY, '-fps_mode', 'passthrough', '-c:v', 'libx264', '-preset', 'ultrafast', '-tune', 'zerolatency', '-pix_fmt', 'yuv420p',
      '-flush_packets', '1', '-f', 'flv', `tcp://127.0.0.1:${port}`]);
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
    const [kind, otherBuild] = name.split('@');
    const running = await pathStarters[kind](otherBuild ? path.resolve(otherBuild) : build);
    try {
      const monitors = await followViewer();
      console.log(`${name}: monitors ${JSON.stringify(monitors)}`);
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
        const { inViewer: late, atRefresh } = latencies(drawn, frames);
        const row = {
          path: name, scene, changes: drawn.length, changesSeen: late.length, changesSeenPerSecond: round(late.length / wall),
          p50ms: round(percentile(late, 50)), p95ms: round(percentile(late, 95)), refreshP50ms: round(percentile(atRefresh, 50)),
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
  await closeBrowser();
  scenesProgram.stdin.write('quit\n');
  await stopChildren();
  rmSync(work, { recursive: true, force: true });
}

const load = loadavg().map((value) => value.toFixed(2)).join(', ');
console.log(`\nload average (1, 5, 15 min) at the start: ${loadAtStart}; at the end: ${load}\n`);
// Pictures a second count every picture shown, a stale one too; changes seen count the drawn changes a
// viewer showed, each once.
// The refresh column: to the page's next rendering update after the draw (a page viewer only).
console.log('| path | scene | p50 ms | p95 ms | p50 ms at the refresh | changes seen/drawn | changes seen/s | pictures/s | Mbit/s | host CPU % |');
console.log('|---|---|---|---|---|---|---|---|---|---|');
for (const r of results) {
  console.log(`| ${r.path} | ${r.scene} | ${r.p50ms ?? '-'} | ${r.p95ms ?? '-'} | ${r.refreshP50ms ?? '-'} | ${r.changesSeen}/${r.changes} | ${r.changesSeenPerSecond} | ${r.fps} | ${r.mbits} | ${r.hostCpuPercent} |`);
}
if (options.json) writeFileSync(options.json, JSON.stringify({ loadAtStart, load, results }, null, 2));
