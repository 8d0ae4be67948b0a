// How long the README's run command takes from the command to a logged-in browser showing the desktop:
// tools/run.sh without a desktop (it starts its own), its printed address and temporary password typed
// into the host's page in headless Chromium, until the page draws a picture. bench/run-time.sh starts it
// inside a loopback-only network namespace.
//
//   node bench/run-time.mjs --build DIR [--runs N]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { browserViewer, closeBrowser, orvantLogin } from './harness.mjs';

const options = { runs: 2 };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
// One home for every run, so the later runs are second runs (settings, identity and build kept).
const home = mkdtempSync(path.join(tmpdir(), 'orvant-run-time-'));

async function oneRun() {
  const began = performance.now();
  const env = { ...process.env, HOME: home, TMPDIR: home };
  delete env.DISPLAY;
  delete env.XDG_STATE_HOME;
  delete env.XDG_DATA_HOME;
  delete env.XDG_CONFIG_HOME;
  const run = spawn('tools/run.sh', [], { env, stdio: ['ignore', 'pipe', 'inherit'], detached: true });
  const printed = {};
  const ready = new Promise((resolve, reject) => {
    run.once('exit', (code) => reject(new Error(`tools/run.sh ended with ${code}`)));
    createInterface({ input: run.stdout }).on('line', (line) => {
      const address = line.match(/Open in a browser:\s+(\S+)/);
      const password = line.match(/Temporary password:\s+(\S+)/);
      if (address) printed.address = address[1];
      if (password) printed.password = password[1];
      if (line.startsWith('Press Ctrl+C')) resolve();
    });
  });
  try {
    await ready;
    const printedAt = performance.now();
    const viewer = await browserViewer(printed.address, { login: (page) => orvantLogin(page, printed.password) });
    const seconds = (performance.now() - began) / 1000;
    await viewer.close();
    return { seconds, printedAfter: (printedAt - began) / 1000 };
  } finally {
    const ended = new Promise((resolve) => run.once('exit', resolve));
    process.kill(-run.pid, 'SIGINT');
    await ended;
  }
}

try {
  for (let i = 1; i <= Number(options.runs); i++) {
    const { seconds, printedAfter } = await oneRun();
    console.log(`run ${i}: ${seconds.toFixed(1)} s from the command to a logged-in browser showing the desktop (address and password printed after ${printedAfter.toFixed(1)} s); load average ${loadavg().map((v) => v.toFixed(2)).join(', ')}`);
  }
} finally {
  await closeBrowser();
  rmSync(home, { recursive: true, force: true });
}
