// The host for the harness's scripts: the real host program on the harness's display with a state folder
// (HOME, XDG folders) of its own and loopback ports it chose, stopped by stop().
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import { createInterface } from 'node:readline';

// Returns { pid, password, httpsPort, nativePort (when the host serves native viewers), stop() }.
export async function startHost(build, work, { edition = 'ru' } = {}) {
  const state = mkdtempSync(path.join(work, 'host-'));
  const password = randomBytes(9).toString('base64url');
  const env = { ...process.env, HOME: state, XDG_DATA_HOME: path.join(state, 'data'), XDG_STATE_HOME: path.join(state, 'state'),
    XDG_CONFIG_HOME: path.join(state, 'config'), XDG_RUNTIME_DIR: state };
  const program = path.join(build, 'Apps/tests/orvant-web-test-host');
  const child = spawn(program, ['--edition', edition, '--state', state, '--password', password], { cwd: state, env, stdio: ['pipe', 'pipe', 'pipe'] });
  const errors = [];
  createInterface({ input: child.stderr }).on('line', (line) => { if (errors.length < 100) errors.push(line); });
  const first = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the host did not start')), 30000);
    child.once('exit', (code) => reject(new Error(`the host exited with ${code}: ${errors.join(' | ')}`)));
    createInterface({ input: child.stdout }).once('line', (line) => { clearTimeout(timer); resolve(JSON.parse(line)); });
  });
  return {
    pid: child.pid,
    password,
    httpsPort: first.httpsPort,
    nativePort: first.nativePort ?? null,
    errors,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.stdin.end();
        const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
        await exited;
        clearTimeout(timer);
      }
      rmSync(state, { recursive: true, force: true });
    },
  };
}
