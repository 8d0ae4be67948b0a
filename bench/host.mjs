// The host for the harness's scripts: the real host program (orvant-server) on the harness's display, with
// HOME, the XDG folders and TMPDIR in a folder of its own, the system's buses out of reach and the relay
// nodes a parameter; stopped by stop().
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { connect } from 'node:tls';

function speaksTLS(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port, rejectUnauthorized: false }, () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
    socket.setTimeout(5000, () => { socket.destroy(); resolve(false); });
  });
}

// relayUrl: the relay node of both editions (by default a loopback port nobody serves); relayCAFile: the
// certificate authority that issued its certificate.
// Returns { pid, password, httpsPort, nativePort, fingerprint (of its certificate), errors (its log lines so
// far), stop() }.
export async function startHost(build, work, { relayUrl = 'wss://127.0.0.1:9/ws', relayCAFile } = {}) {
  const home = mkdtempSync(path.join(work, 'host-'));
  const folders = { XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_STATE_HOME: 'state', XDG_RUNTIME_DIR: 'runtime', TMPDIR: 'tmp' };
  const env = { ...process.env, HOME: home, QT_QPA_PLATFORM: 'xcb', OV_RU_RENDEZVOUS_URL: relayUrl, OV_GLOBAL_RENDEZVOUS_URL: relayUrl,
    DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${home}/no-bus`, DBUS_SESSION_BUS_ADDRESS: `unix:path=${home}/no-bus` };
  for (const [name, folder] of Object.entries(folders)) {
    env[name] = path.join(home, folder);
    mkdirSync(env[name], { mode: 0o700 });
  }
  if (relayCAFile) env.OV_RELAY_CA_FILE = relayCAFile;
  delete env.OV_DEV_MODE;
  delete env.OV_PORT_OFFSET;
  // The permanent password, handed over in the file the host derives its verifier from at start.
  const password = randomBytes(12).toString('base64url');
  mkdirSync(path.join(env.XDG_DATA_HOME, 'Orvant'), { mode: 0o700 });
  writeFileSync(path.join(env.XDG_DATA_HOME, 'Orvant', 'Server Password.txt'), password, { mode: 0o600 });

  const child = spawn(path.join(build, 'server-app/orvant-server'), ['--background'], { cwd: home, env, stdio: ['ignore', 'ignore', 'pipe'] });
  const errors = [];
  const webPorts = [];
  let nativePort = null;
  let fingerprint = null;
  let listening;
  const ready = new Promise((resolve) => { listening = resolve; });
  createInterface({ input: child.stderr }).on('line', (line) => {
    if (errors.length < 2000) errors.push(line);
    const web = line.match(/HTTP\/WebSocket server listening on port (\d+)$/);
    const native = line.match(/Native server status: listening\(controlPort: (\d+)/);
    const identity = line.match(/Generated a new TLS identity .* with fingerprint ([0-9A-F:]+)/);
    if (identity) fingerprint = identity[1];
    if (web) webPorts.push(Number(web[1]));
    if (native) nativePort = Number(native[1]);
    if (webPorts.length === 2 && nativePort) listening();
  });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the host did not start: ${errors.slice(-10).join(' | ')}`)), 60000);
    child.once('exit', (code) => reject(new Error(`the host exited with ${code}: ${errors.slice(-10).join(' | ')}`)));
    ready.then(() => { clearTimeout(timer); resolve(); });
  });
  let httpsPort = null;
  for (const port of webPorts) if (await speaksTLS(port)) httpsPort = port;
  return {
    pid: child.pid,
    password,
    httpsPort,
    nativePort,
    fingerprint,
    errors,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
        await exited;
        clearTimeout(timer);
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}
