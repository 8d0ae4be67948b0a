// The host under test, started by the test on loopback ports of its own, on the test's X display, with
// HOME and the XDG folders in a temporary folder. Everything it writes to stderr is kept, and every file it
// leaves in that folder can be read back, so the test can check what it logged.
import { spawn } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { LineLog } from './lines.mjs';

export const WEB_TEST_HOST = process.env.ORVANT_WEB_TEST_HOST ?? '';

function homeFolder() {
  const home = mkdtempSync(path.join(tmpdir(), 'orvant-e2e-home-'));
  const xdg = {
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
  };
  for (const folder of Object.values(xdg)) mkdirSync(folder, { recursive: true, mode: 0o700 });
  return { home, xdg };
}

// Every regular file under a folder, with its path relative to it.
function filesUnder(root, relative = '') {
  const found = [];
  for (const entry of readdirSync(path.join(root, relative), { withFileTypes: true })) {
    const name = path.join(relative, entry.name);
    if (entry.isDirectory()) found.push(...filesUnder(root, name));
    else if (entry.isFile()) found.push(name);
  }
  return found;
}

// One run of the host program on `home`; stderr lines go to `stderrLines` (kept across runs).
async function launchHost(args, { home, xdg, desktop, stderrLines }) {
  const env = { ...process.env, ...xdg, HOME: home, DISPLAY: desktop.display };
  delete env.OV_DEV_MODE;
  delete env.PLATFORM_WEB_DIR;
  const child = spawn(WEB_TEST_HOST, args, { cwd: home, env, stdio: ['pipe', 'pipe', 'pipe'] });
  const stderr = new LineLog(child.stderr, { into: stderrLines });
  const stdout = new LineLog(child.stdout, { json: true });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const first = await stdout.waitFor((line) => line.httpsPort, 'the host to listen', { timeoutMs: 60000 });
  return {
    first,
    stderr,
    async command(line, answered, what) {
      const from = stdout.lines.length;
      child.stdin.write(`${line}\n`);
      await stdout.waitFor(answered, what, { from });
    },
    async stop() {
      child.stdin.end();
      const code = await exited;
      if (code !== 0) throw new Error(`the host stopped with ${code}: ${stderrLines.slice(-20).join('\n')}`);
    },
  };
}

// The browser sessions' host (web server, coordinator, capture, encoder, input) on the desktop.
// native: the native viewers' service runs beside the web server (its ports and the certificate's
// fingerprint returned too). restartTools: the folder of the "sudo" and "systemctl" a restart request
// runs.
export async function startWebHost({ desktop, password, edition = 'ru', native = false, restartTools = null }) {
  if (!WEB_TEST_HOST) throw new Error('ORVANT_WEB_TEST_HOST is not set (the test command sets it to the built program)');
  const { home, xdg } = homeFolder();
  const state = path.join(home, 'state');
  mkdirSync(state);
  // As in a user's home, where received files go.
  mkdirSync(path.join(home, 'Downloads'));
  const args = ['--edition', edition, '--state', state, '--password', password, ...(native ? ['--native', 'yes'] : []),
    ...(restartTools ? ['--restart-tools', restartTools] : [])];
  const stderrLines = [];
  let run = await launchHost(args, { home, xdg, desktop, stderrLines });
  const { first } = run;
  return {
    httpsPort: first.httpsPort,
    origin: `https://127.0.0.1:${first.httpsPort}`,
    hostIdentityKey: first.hostIdentityKey,
    controlPort: first.controlPort,
    fingerprint: new X509Certificate(readFileSync(path.join(state, 'TLS', 'server-certificate.pem'))).fingerprint256,
    home,
    downloads: path.join(home, 'Downloads'),
    // Moves the logins' lock-out clock forward.
    async advanceClock(seconds) {
      await run.command(`advance ${seconds}`, (line) => line.advanced === seconds, 'the clock to move');
    },
    // Index of the next stderr line, and a wait for a line from such an index on.
    stderrMark: () => stderrLines.length,
    waitForStderr: (pattern, what, from = 0) => run.stderr.waitFor((line) => pattern.test(line), what, { from }),
    // As a machine's restart does to it: the host stops, and starts again on what it kept, on its port.
    async restart() {
      await run.stop();
      run = await launchHost([...args, '--https-port', String(first.httpsPort)], { home, xdg, desktop, stderrLines });
    },
    // Each log line the host wrote: its stderr and every text file it left under its home.
    logLines() {
      const lines = stderrLines.map((line) => ({ source: 'stderr', line }));
      for (const name of filesUnder(home)) {
        if (!/\.(txt|log|json)$/.test(name) || statSync(path.join(home, name)).size > 16 << 20) continue;
        for (const line of readFileSync(path.join(home, name), 'utf8').split('\n')) lines.push({ source: name, line });
      }
      return lines;
    },
    // Key material and secrets the host keeps on disk, as texts no log line may hold: PEM bodies, the
    // private key and the identity bundle as base64 and hex (a slice from the middle), and the bundle's
    // password file.
    keyMaterial() {
      const secrets = [];
      for (const name of filesUnder(home)) {
        const bytes = readFileSync(path.join(home, name));
        const text = bytes.toString('latin1');
        for (const match of text.matchAll(/-----BEGIN [A-Z ]*PRIVATE KEY-----([\s\S]*?)-----END/g)) {
          secrets.push(...match[1].split(/\s+/).filter((chunk) => chunk.length >= 32));
        }
        if (/key\.der$|\.p12$|identity.*\.key$/.test(name)) {
          // The whole of a raw 32-byte key, a slice from the middle of a larger file.
          const slice = bytes.length <= 32 ? bytes : bytes.subarray((bytes.length >> 1) - 24, bytes.length >> 1);
          secrets.push(slice.toString('base64'), slice.toString('hex'));
        }
        if (/\.password$/.test(name)) secrets.push(text.trim());
      }
      return secrets.filter((secret) => secret.length >= 8);
    },
    async close() {
      try {
        await run.stop();
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    },
  };
}
