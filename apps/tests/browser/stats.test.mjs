// Statistics and the debug overlay in Chromium on the page's fake clock, against the loopback peer with
// the host's own encryption code: the once-a-second report, the bit rate, the log route and the hot keys.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { openPeerPage, streamingSession } from '../harness/session.mjs';

describe('statistics and debug overlay', () => {
  const suite = peerPageSuite();

  it('reports every second and on each note while streaming, logs only a shown and changed overlay, and keeps the hot keys from the host', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, { fakeClock: true });
    const { page, logLines } = suite.client;
    const session = await streamingSession(page, suite.peer);
    // The once-a-second reports, and those the pipeline's notes (an unknown frame tag among them) add at once.
    const reports = () => session.received.filter((m) => m.type === 'debugReport' && !m.report.includes('\nNote: '));
    const notes = () => session.received.filter((m) => m.type === 'debugReport' && m.report.includes('\nNote: '));
    const hudLogs = () => logLines.filter((line) => line.startsWith('BUILD: '));

    for (let n = 1; n <= 3; n += 1) {
      await page.clock.runFor(1000);
      await session.waitFor(() => reports().length === n, `report ${n}`);
    }
    assert.match(reports()[0].report, /^BUILD: .* \| Engine: \w+ .*\nClient: .*\nStream Res: 640x360 \(1x\)/);
    assert.equal(await page.locator('#debugHud').isVisible(), false);

    // 250,000 bytes (with the seal's 29) in one second.
    await session.sendSealedFrame(new Uint8Array(250000 - 29).fill(0x7f));
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().unknown === 1);
    await session.waitFor(() => notes().length === 1, 'the note of the unknown tag, before the next tick');
    assert.match(notes()[0].report, /\| unk=1\(0x7f len=249971\)[\s\S]*\nNote: \[Video\] unknown frame tag=0x7f length=249971$/);
    assert.equal(reports().length, 3);
    await page.clock.runFor(1000);
    await session.waitFor(() => reports().length === 4, 'report 4');
    assert.equal(await page.locator('#statsBitrate').textContent(), '2.0 Mbps');
    assert.equal(await page.locator('#statsFps').textContent(), '0 FPS');
    assert.match(reports()[3].report, /\| unk=1\(0x7f len=249971\)/);
    assert.deepEqual(hudLogs(), [], 'nothing logged while the overlay is hidden');

    const keysBefore = session.received.filter((m) => m.type === 'keyboard').length;
    await page.keyboard.press('Control+Alt+KeyH');
    await page.waitForFunction(() => !document.getElementById('debugHud').classList.contains('hidden'));
    assert.equal(await page.evaluate(() => localStorage.getItem('remoteDebugHudVisible')), 'true');
    await page.clock.runFor(2000); // the same text twice: logged once
    await session.sendSealedFrame(Uint8Array.of(0x7e, 1, 2));
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().unknown === 2);
    // The shown overlay takes the note at once, and the next tick's text without it.
    await page.waitForFunction(() => document.getElementById('debugHudContent').textContent.includes('Note: [Video] unknown frame tag=0x7e'));
    await page.clock.runFor(1000);
    await logLines.waitFor(() => hudLogs().filter((line) => line.includes('unk=2(0x7e')).length === 2, 'the changed texts in the log');
    assert.equal(hudLogs().length, 3, hudLogs().join('\n---\n'));
    assert.match(hudLogs()[1], /\nNote: \[Video\] unknown frame tag=0x7e length=3$/);
    assert.equal(await page.locator('#debugHudContent').textContent(), hudLogs()[2]);

    await page.keyboard.press('Control+Shift+KeyD');
    await page.waitForFunction(() => document.getElementById('debugHud').classList.contains('hidden'));
    const keys = session.received.filter((m) => m.type === 'keyboard').slice(keysBefore);
    assert.deepEqual(keys.filter((m) => [0x0b, 0x07].includes(m.hidUsage)), [], 'H and D never reach the host');
    for (const report of reports()) assert.doesNotMatch(report.report, /314159|rt_ab12/);
  });
});
