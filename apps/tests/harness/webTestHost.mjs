// The host's real web server (orvant-web-test-host, named by ORVANT_WEB_TEST_HOST) on a free loopback
// port, with a state folder of its own; stopped by close().
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

export const WEB_TEST_HOST = process.env.ORVANT_WEB_TEST_HOST ?? '';

// name, uuid: the host's self-description; lanScanPort: its LAN list scans 127.0.0.0/24 on that port;
// password: browser sessions run, on the X display `display`.
export async function startWebTestHost({ edition = 'ru', name, uuid, lanScanPort, password, display } = {}) {
  if (!WEB_TEST_HOST) throw new Error('ORVANT_WEB_TEST_HOST is not set (the test command sets it to the built program)');
  const state = mkdtempSync(path.join(tmpdir(), 'orvant-web-host-'));
  // Its own working folder and home: the client files it serves are the ones built into it.
  const env = { ...process.env, HOME: state, XDG_DATA_HOME: path.join(state, 'data'), XDG_STATE_HOME: path.join(state, 'state') };
  delete env.OV_DEV_MODE;
  delete env.PLATFORM_WEB_DIR;
  if (display) env.DISPLAY = display;
  const args = ['--edition', edition, '--state', state];
  if (name) args.push('--name', name);
  if (uuid) args.push('--uuid', uuid);
  if (lanScanPort) args.push('--lan-scan-port', String(lanScanPort));
  if (password) args.push('--password', password);
  const child = spawn(WEB_TEST_HOST, args, { cwd: state, env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    // A sanitizer tree's host on a loaded machine can take more than half a minute to start.
    const timer = setTimeout(() => reject(new Error('the web test host did not start')), 90000);
    child.once('exit', (code) => reject(new Error(`the web test host exited with ${code}`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(JSON.parse(line));
    });
  });
  const port = first.httpsPort;
  return {
    port,
    origin: `https://127.0.0.1:${port}`,
    clientLog: () => {
      try {
        return readFileSync(path.join(state, 'client_debug.txt'), 'utf8');
      } catch {
        return '';
      }
    },
    async close() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      const code = await exited;
      rmSync(state, { recursive: true, force: true });
      if (code !== 0) throw new Error(`the web test host stopped with ${code}`);
    },
  };
}
