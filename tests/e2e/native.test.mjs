// End to end with the native viewer: the real host program on a display of the test's own, a viewer
// of the client libraries logs in, decodes what the display shows, clicks and types into its window
// (checked on the X side), copies text both ways and sends a file that lands in the Downloads folder.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { assertCleanLogs } from './harness/audit.mjs';
import { startServerProgram } from './harness/host.mjs';
import { connectNativeViewer } from './harness/nativeViewer.mjs';
import { hostOnDesktop } from './harness/suite.mjs';
import { xClipboard } from './harness/xclipboard.mjs';

describe('orvant-server with a native viewer', () => {
  const password = `e2e-${randomBytes(6).toString('hex')}`;
  const suite = hostOnDesktop({
    startHost: (desktop) => startServerProgram({ desktop, password, slot: 2 }),
    extras: ({ desktop }) => ({ clipboard: xClipboard(desktop.display) }),
  });

  it('logs in, shows the display, clicks and types into its window and sends a file to Downloads', async () => {
    const { host, desktop } = suite;
    const { viewer, login } = await connectNativeViewer(host, password);
    try {
      assert.equal(login.login, 'accepted');
      assert.equal(login.media, 'bound');
      await viewer.waitForPattern();

      let mark = desktop.events.lines.length;
      await viewer.command({ click: [0.75, 0.25] });
      const press = await desktop.events.waitFor((e) => e.type === 'button' && e.press, 'a button press on the test window', { from: mark });
      assert.equal(press.button, 1);
      assert.ok(Math.abs(press.x - desktop.width * 0.75) <= 3 && Math.abs(press.y - desktop.height / 4) <= 3,
        `the click landed at ${press.x},${press.y}`);
      await desktop.events.waitFor((e) => e.type === 'button' && !e.press, 'the button release', { from: mark });

      mark = desktop.events.lines.length;
      await viewer.command({ type: 'ok' });
      await desktop.events.waitFor((e) => e.type === 'key' && !e.press && e.keysym === 'k', 'the typed letters', { from: mark });
      assert.deepEqual(desktop.since(mark, 'key').filter((e) => e.press).map((e) => e.keysym), ['o', 'k']);

      const content = `minutes of ${new Date().toISOString()}\n`;
      await viewer.command({ file: { name: 'minutes.txt', base64: Buffer.from(content).toString('base64') } });
      const saved = path.join(host.downloads, 'minutes.txt');
      const deadline = Date.now() + 30000;
      while (!existsSync(saved) || readFileSync(saved, 'utf8') !== content) {
        assert.ok(Date.now() < deadline, 'the file never landed in Downloads');
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    } finally {
      await viewer.close();
    }
  });

  it('copies text from the viewer to the desktop and from the desktop to the viewer', async () => {
    const { host, clipboard } = suite;
    const { viewer, login } = await connectNativeViewer(host, password);
    try {
      assert.equal(login.login, 'accepted');
      const fromViewer = `from the viewer ${randomBytes(4).toString('hex')}`;
      await viewer.command({ clipboard: fromViewer });
      await clipboard.waitFor(fromViewer, "the viewer's text");

      const fromDesktop = `from the desktop ${randomBytes(4).toString('hex')}`;
      const mark = viewer.output.lines.length;
      clipboard.own(fromDesktop);
      await viewer.output.waitFor((line) => line.clipboard === fromDesktop, "the desktop's text at the viewer", { from: mark });
    } finally {
      await viewer.close();
    }
  });

  // A stop during a live session ends the session's tasks with the host: the host exits 0, without a
  // sanitizer report, and starts again on what it kept.
  it('stops cleanly while a native session is live', async () => {
    const { host } = suite;
    const { viewer, login } = await connectNativeViewer(host, password);
    try {
      assert.equal(login.media, 'bound');
      await host.restart();
    } finally {
      await viewer.close();
    }
  });

  it('leaves no secret in any log line and no refused attempt beyond loopback', () => {
    assertCleanLogs(suite.host, { password });
  });
});
