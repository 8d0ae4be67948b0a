// The X side of the clipboard on the test's display, through xclip: another application owning the
// clipboard with a text (xclip in the foreground until a newer owner takes the clipboard or the test
// ends), and what the clipboard holds now.
import { execFile, spawn } from 'node:child_process';

export function xClipboard(display) {
  const env = { ...process.env, DISPLAY: display };
  const owners = new Set();
  return {
    own(text) {
      const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet', '-i'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
      owners.add(owner);
      owner.once('exit', () => owners.delete(owner));
      owner.stdin.end(text);
    },
    // The clipboard's text, or null while nobody offers one.
    read() {
      return new Promise((resolve) => {
        execFile('xclip', ['-selection', 'clipboard', '-o', '-t', 'UTF8_STRING'], { env, timeout: 10000 },
          (error, stdout) => resolve(error ? null : stdout));
      });
    },
    // Waits until the clipboard holds `text` (polled; the wait's deadline is a safety net only).
    async waitFor(text, what) {
      const deadline = Date.now() + 30000;
      for (;;) {
        if ((await this.read()) === text) return;
        if (Date.now() > deadline) throw new Error(`the X clipboard never held ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    async close() {
      await Promise.all([...owners].map((owner) => new Promise((resolve) => {
        owner.once('exit', resolve);
        owner.kill('SIGTERM');
      })));
    },
  };
}
