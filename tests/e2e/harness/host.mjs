// The host under test, started by the test on loopback ports of its own, on the test's X display, with
// HOME and the XDG folders in a temporary folder. Everything it writes to stderr is kept, and every file it
// leaves in that folder can be read back, so the test can check what it logged.
import { spawn } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { LineLog } from './lines.mjs';
import { restartTools } from './restartTools.mjs';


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

// Each log line a host wrote: its stderr and the log files it left under its home (the browsers' debug
// lines among them).
function hostLogLines(home, stderrLines) {
  const lines = stderrLines.map((line) => ({ source: 'stderr', line }));
  for (const name of filesUnder(home)) {
    if (!/\.log$|debug[^/]*\.txt$/.test(name) || statSync(path.join(home, name)).size > 16 << 20) continue;
    for (const line of readFileSync(path.join(home, name), 'utf8').split('\n')) lines.push({ source: name, line });
  }
  return lines;
}

// Key material and secrets a host keeps on disk, as texts no log line may hold: PEM bodies, private keys
// and identity bundles as base64 and hex (the whole of a raw 32-byte key, else a slice from the middle),
// and the bundle's password file.
function keyMaterialUnder(home) {
  const secrets = [];
  for (const name of filesUnder(home)) {
    // A running host replaces its files through temporary ones: one listed a moment ago may be gone.
    let bytes;
    try {
      bytes = readFileSync(path.join(home, name));
    } catch (error) {
      if (error.code === 'ENOENT') continue;
      throw error;
    }
    const text = bytes.toString('latin1');
    for (const match of text.matchAll(/-----BEGIN [A-Z ]*PRIVATE KEY-----([\s\S]*?)-----END/g)) {
      secrets.push(...match[1].split(/\s+/).filter((chunk) => chunk.length >= 32));
    }
    if (/key\.der$|\.p12$|identity[^/]*\.key$/.test(name)) {
      const slice = bytes.length <= 32 ? bytes : bytes.subarray((bytes.length >> 1) - 24, bytes.length >> 1);
      secrets.push(slice.toString('base64'), slice.toString('hex'));
    }
    if (/\.password$/.test(name)) secrets.push(text.trim());
  }
  return secrets.filter((secret) => secret.length >= 8);
}

// The end of a host's stderr for a failure message, with a sanitizer's report whole when there is one.
function stderrTail(lines) {
  const report = lines.findIndex((line) => /(ERROR|WARNING): (Address|Leak|UndefinedBehavior|Thread)Sanitizer|runtime error:/.test(line));
  return (report >= 0 ? lines.slice(report, report + 60) : lines.slice(-20)).join('\n');
}

// Waits for a host that was asked to stop; one that does not stop within a minute is killed, and either
// that or any exit status but 0 (a sanitizer's report among them) fails the test.
async function stopped(child, exited, stderrLines) {
  let timer;
  const stuck = new Promise((resolve) => { timer = setTimeout(resolve, 60000, { code: 'stuck' }); });
  const { code, signal } = await Promise.race([exited, stuck]);
  clearTimeout(timer);
  if (code === 'stuck') {
    child.kill('SIGKILL');
    throw new Error(`the host did not stop: ${stderrTail(stderrLines)}`);
  }
  if (code !== 0) throw new Error(`the host stopped with ${code ?? signal}: ${stderrTail(stderrLines)}`);
}

// No system or session bus: a host neither holds the machine's sleep nor announces itself, nor waits for a
// bus that a desktop session would have (Qt's accessibility bridge otherwise blocks on starting one).
function withoutBuses(home) {
  const noBus = `unix:path=${path.join(home, 'no-bus')}`;
  return { DBUS_SYSTEM_BUS_ADDRESS: noBus, DBUS_SESSION_BUS_ADDRESS: noBus };
}

// The real host program, `orvant-server --background` (ru edition, tray only), set up as a user would
// have it: a permanent password in "Server Password.txt" (the host derives its verifier from it at start),
// connection by ID off and no relay node beyond loopback, its four ports moved by OV_PORT_OFFSET.
export const SERVER_PROGRAM = process.env.ORVANT_SERVER ?? '';
const RU_PORTS = [49380, 49383, 49370, 49371];

function portIsFree(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

// Inside the suite's own namespace only its test files take ports: each host gets its own slot, above the
// range the kernel hands out for port 0 and outgoing connections (32768-60999), 20 apart so no two
// slots share a port.
async function portOffset(slot) {
  const offset = 11640 + 20 * slot;
  const free = await Promise.all(RU_PORTS.map((port) => portIsFree(port + offset)));
  if (!free.every(Boolean)) throw new Error(`the ports of slot ${slot} are taken`);
  return offset;
}

function writeOwnerOnly(file, text) {
  mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  writeFileSync(file, text, { mode: 0o600 });
}

// slot: a number of the test file's own (0 to 100), which picks the host's ports. adminPassword: the
// password the stub restart tools take (see restartTools.mjs); without, a restart request fails.
// placeholderRelays: the relay nodes left at the deployment's placeholders and connection by ID on, as a
// fresh machine has them.
export async function startServerProgram({ desktop, password, slot, adminPassword = null, placeholderRelays = false }) {
  if (!SERVER_PROGRAM) throw new Error('ORVANT_SERVER is not set (the test command sets it to the built program)');
  const { home, xdg } = homeFolder();
  const tmp = path.join(home, 'tmp');
  mkdirSync(tmp, { mode: 0o700 });
  mkdirSync(path.join(home, 'Downloads'));
  const data = path.join(xdg.XDG_DATA_HOME, 'Orvant');
  writeOwnerOnly(path.join(data, 'Server Password.txt'), password);
  if (!placeholderRelays) writeOwnerOnly(path.join(xdg.XDG_CONFIG_HOME, 'Orvant', 'settings.json'), JSON.stringify({ 'orvant.server.ru.allowConnectByID': false }));
  const tools = restartTools(path.join(home, 'restart-tools'), adminPassword);
  const loginClock = path.join(home, 'login-clock');
  const offset = await portOffset(slot);
  const env = {
    ...process.env, ...xdg, ...withoutBuses(home), HOME: home, TMPDIR: tmp, DISPLAY: desktop.display, QT_QPA_PLATFORM: 'xcb',
    OV_PORT_OFFSET: String(offset),
    ...(placeholderRelays ? {} : { OV_RU_RENDEZVOUS_URL: 'wss://127.0.0.1:9/ws', OV_GLOBAL_RENDEZVOUS_URL: 'wss://127.0.0.1:9/ws' }),
    // The program's test settings: the logins' clock, moved by the test, and the tools a restart runs.
    OV_TEST_LOGIN_CLOCK_FILE: loginClock, OV_TEST_RESTART_TOOLS: tools.dir,
  };
  delete env.OV_DEV_MODE;
  if (placeholderRelays) {
    for (const name of ['OV_RU_RENDEZVOUS_URL', 'OV_GLOBAL_RENDEZVOUS_URL', 'OV_RU_SITE_URL', 'OV_GLOBAL_SITE_URL']) delete env[name];
  }
  delete env.PLATFORM_WEB_DIR;
  // Both web listeners log the same line (the plain one redirects); the page is served on the HTTPS one.
  const [, httpsPort, controlPort] = RU_PORTS.map((port) => port + offset);
  const stderrLines = [];

  // One run of the program, ready once both servers listen.
  async function launch() {
    const from = stderrLines.length;
    const child = spawn(SERVER_PROGRAM, ['--background'], { cwd: home, env, stdio: ['ignore', 'ignore', 'pipe'] });
    const stderr = new LineLog(child.stderr, { into: stderrLines });
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    await stderr.waitFor((line) => line.includes(`HTTP/WebSocket server listening on port ${httpsPort}`), 'the host to serve the browser client', { from });
    await stderr.waitFor((line) => line.includes(`Native server status: listening(controlPort: ${controlPort},`), 'the native service to listen', { from });
    let ended = false;
    exited.then(() => { ended = true; });
    return {
      stderr,
      exited,
      hasEnded: () => ended,
      async stop() {
        child.kill('SIGTERM');
        await stopped(child, exited, stderrLines);
      },
    };
  }

  let run = await launch();
  let clockAhead = 0;
  return {
    httpsPort,
    origin: `https://127.0.0.1:${httpsPort}`,
    controlPort,
    fingerprint: new X509Certificate(readFileSync(path.join(data, 'TLS', 'server-certificate.pem'))).fingerprint256,
    home,
    downloads: path.join(home, 'Downloads'),
    // Moves the logins' clock (lock-out, grace periods) forward.
    advanceClock(seconds) {
      clockAhead += seconds;
      writeOwnerOnly(loginClock, String(clockAhead));
    },
    restartCalls: tools.calls,
    // Index of the next stderr line, and a wait for a line from such an index on.
    stderrMark: () => stderrLines.length,
    waitForStderr: (pattern, what, from = 0) => run.stderr.waitFor((line) => pattern.test(line), what, { from }),
    // As a machine's restart does to it: the host stops, and starts again on what it kept, on its ports.
    async restart() {
      await run.stop();
      run = await launch();
    },
    // The run's end when it ends by itself ({code, signal}); one that is still running after a minute fails.
    async ended(what) {
      let timer;
      const stuck = new Promise((resolve) => { timer = setTimeout(resolve, 60000, null); });
      const end = await Promise.race([run.exited, stuck]);
      clearTimeout(timer);
      if (!end) throw new Error(`the host did not end after ${what}: ${stderrTail(stderrLines)}`);
      return end;
    },
    stderrLines: () => [...stderrLines],
    logLines: () => hostLogLines(home, stderrLines),
    keyMaterial: () => keyMaterialUnder(home),
    async close() {
      try {
        if (run.hasEnded()) return;
        // Stopped in whatever state the tests left it, a native session's teardown included.
        await run.stop();
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    },
  };
}
