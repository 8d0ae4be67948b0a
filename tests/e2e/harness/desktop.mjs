// An X display of the test's own (Xvfb, a free display number, a small screen so the stream stays cheap)
// with the test desktop on it: one window in four known colours that reports every key, button and motion
// it gets (native/TestDesktop.cpp).
import { spawn } from 'node:child_process';
import { openSync, readFileSync, closeSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { LineLog } from './lines.mjs';

export const TEST_DESKTOP = process.env.ORVANT_E2E_DESKTOP ?? '';

// The quadrants' colours as the test desktop paints them (top left, top right, bottom left, bottom right).
export const QUADRANTS = Object.freeze([
  { name: 'top left', x: 0.25, y: 0.25, rgb: [0xe0, 0x28, 0x28] },
  { name: 'top right', x: 0.75, y: 0.25, rgb: [0x28, 0x28, 0xe0] },
  { name: 'bottom left', x: 0.25, y: 0.75, rgb: [0x28, 0xc8, 0x28] },
  { name: 'bottom right', x: 0.75, y: 0.75, rgb: [0xf0, 0xf0, 0xf0] },
]);
// Lossy video moves a flat colour by a few steps; a wrong quadrant is off by far more.
export const COLOUR_TOLERANCE = 40;

export function colourMatches(actual, expected) {
  return expected.every((value, i) => Math.abs(actual[i] - value) <= COLOUR_TOLERANCE);
}

// One start of Xvfb; resolves with null when it ended before it took connections.
async function tryXvfb(width, height) {
  const folder = mkdtempSync(path.join(tmpdir(), 'orvant-e2e-x-'));
  const numberFile = path.join(folder, 'display');
  const fd = openSync(numberFile, 'w');
  // -displayfd: Xvfb picks a free display number and writes it once it accepts connections.
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset',
    '+extension', 'XTEST', '+extension', 'DAMAGE', '+extension', 'XFIXES', '+extension', 'RANDR', '+extension', 'MIT-SHM'],
  { stdio: ['ignore', 'ignore', 'pipe', fd] });
  closeSync(fd);
  const errors = new LineLog(child.stderr);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const deadline = Date.now() + 30000;
  let number = '';
  try {
    while (!(number = readFileSync(numberFile, 'utf8').trim())) {
      if (child.exitCode !== null) return { failure: errors.lines.join('\n') };
      if (Date.now() > deadline) {
        child.kill('SIGKILL');
        await exited;
        return { failure: `no display after 30 s: ${errors.lines.join('\n')}` };
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  return {
    display: `:${number}`,
    // The X server gone at once, as when it crashes.
    async kill() {
      child.kill('SIGKILL');
      await exited;
    },
    async close() {
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// Xvfb on a free display number. Several starting at once (other test files, other suites) now and then
// make one fail to compile its keymap and end at start-up; that start is tried again, twice at most, a
// moment apart.
async function startXvfb(width, height) {
  const failures = [];
  while (failures.length < 3) {
    const started = await tryXvfb(width, height);
    if (!started.failure) return started;
    failures.push(started.failure);
    if (failures.length < 3) {
      console.error(`Xvfb did not start (attempt ${failures.length} of 3), trying again: ${started.failure}`);
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }
  throw new Error(`Xvfb did not start in 3 attempts: ${failures.join('\n---\n')}`);
}

export async function startDesktop({ width = 1280, height = 720 } = {}) {
  if (!TEST_DESKTOP) throw new Error('ORVANT_E2E_DESKTOP is not set (the test command sets it to the built program)');
  const xvfb = await startXvfb(width, height);
  const child = spawn(TEST_DESKTOP, [], { env: { ...process.env, DISPLAY: xvfb.display }, stdio: ['pipe', 'pipe', 'inherit'] });
  const events = new LineLog(child.stdout, { json: true });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  await events.waitFor((e) => e.ready, 'the test desktop');
  return {
    display: xvfb.display,
    width,
    height,
    events,
    // The X events of one kind from a mark on (a mark is events.lines.length at that time).
    since: (mark, type) => events.lines.slice(mark).filter((e) => e.type === type),
    // Paints a rectangle in [r, g, b]; resolves once the X server has it.
    async fill(x, y, width, height, rgb) {
      const mark = events.lines.length;
      child.stdin.write(`fill ${x} ${y} ${width} ${height} ${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}\n`);
      await events.waitFor((e) => e.filled, 'the painted rectangle', { from: mark });
    },
    killXServer: () => xvfb.kill(),
    async close() {
      child.stdin.end();
      await exited;
      await xvfb.close();
    },
  };
}
