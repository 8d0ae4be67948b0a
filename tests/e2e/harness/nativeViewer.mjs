// The native viewer of the client libraries (native/NativeViewer.cpp) as a child process: it logs in to
// the host's native service, pinning its certificate, and takes commands as JSON lines.
import { spawn } from 'node:child_process';
import { colourMatches, QUADRANTS } from './desktop.mjs';
import { LineLog } from './lines.mjs';

export const NATIVE_VIEWER = process.env.ORVANT_E2E_NATIVE_VIEWER ?? '';

// Resolves once the login is answered: {viewer, login} where login is the viewer's first line
// ({"login": "accepted"|"refused", ...}); a refused viewer has ended.
export async function connectNativeViewer(host, password) {
  if (!NATIVE_VIEWER) throw new Error('ORVANT_E2E_NATIVE_VIEWER is not set (the test command sets it to the built program)');
  const child = spawn(NATIVE_VIEWER, ['--port', String(host.controlPort), '--fingerprint', host.fingerprint, '--password', password],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  const output = new LineLog(child.stdout, { json: true });
  const errors = new LineLog(child.stderr);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const login = await output.waitFor((line) => line.login, 'the native login to be answered');
  const viewer = {
    output,
    errors,
    // Sends one command and resolves with the viewer's answer to it.
    async command(command) {
      const from = output.lines.length;
      child.stdin.write(`${JSON.stringify(command)}\n`);
      return output.waitFor((line) => line.done || line.samples, `the answer to ${Object.keys(command)[0]}`, { from });
    },
    // Samples the quadrants until the picture shows the desktop's pattern (bounded by the wait's safety net).
    async waitForPattern() {
      await output.waitFor((line) => line.picture, 'a decoded picture');
      const deadline = Date.now() + 60000;
      for (;;) {
        const { samples } = await viewer.command({ sample: QUADRANTS.map((q) => [q.x, q.y]) });
        if (samples.every((rgb, i) => rgb && colourMatches(rgb, QUADRANTS[i].rgb))) return samples;
        if (Date.now() > deadline) throw new Error(`the native picture never showed the pattern: ${JSON.stringify(samples)}`);
        await new Promise((resolve) => setImmediate(resolve));
      }
    },
    async close() {
      child.stdin.end();
      const code = await exited;
      if (code !== 0 && login.login === 'accepted') throw new Error(`the native viewer stopped with ${code}: ${errors.lines.slice(-10).join('\n')}`);
    },
  };
  return { viewer, login };
}
