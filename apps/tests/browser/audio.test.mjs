// The host's sound in Chromium: sealed audio frames from a loopback peer (the host's own encryption code)
// scheduled through Web Audio, with the start times read from a spy on AudioBufferSourceNode.start.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { peerPageSuite } from '../harness/peerPageSuite.mjs';
import { ProtocolPeer } from '../harness/protocolPeer.mjs';
import { openPeerPage, streamingSession } from '../harness/session.mjs';

// A 0x03 frame: header big-endian, then little-endian 16-bit samples; `sampleBytes` may cut them short.
export function audioFrame({ frameCount, channels = 2, sampleRate = 48000, sampleBytes = frameCount * channels * 2 }) {
  const frame = new Uint8Array(16 + sampleBytes);
  const view = new DataView(frame.buffer);
  frame[0] = 0x03;
  frame[1] = channels;
  view.setUint32(2, sampleRate);
  view.setUint16(6, frameCount);
  for (let i = 0; i < sampleBytes / 2; i += 1) view.setInt16(16 + 2 * i, Math.round(8000 * Math.sin(i / 7)), true);
  return frame;
}

function spyOnAudioStarts(page) {
  return page.addInitScript(() => {
    window.__audioStarts = [];
    // The clock value the page read last, i.e. the "now" its schedule used.
    let lastNow = null;
    const clock = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'currentTime');
    Object.defineProperty(BaseAudioContext.prototype, 'currentTime', {
      ...clock,
      get() {
        lastNow = clock.get.call(this);
        return lastNow;
      },
    });
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function spiedStart(when, ...rest) {
      window.__audioStarts.push({ when, now: lastNow, frames: this.buffer.length, channels: this.buffer.numberOfChannels });
      return start.call(this, when, ...rest);
    };
  });
}

describe('audio playback', () => {
  const suite = peerPageSuite();

  const starts = (page, count) => page.waitForFunction((n) => window.__audioStarts.length >= n && window.__audioStarts, count)
    .then((handle) => handle.jsonValue());

  it('plays nothing after a connection reset until a gesture, then 35 ms ahead, back to back, and drops a block shorter than announced', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, { init: spyOnAudioStarts });
    const { page } = suite.client;
    const session = await streamingSession(page, suite.peer);
    // The login click made the context; the connection's start suspended it again.
    await page.waitForFunction(() => window.__pipeline.audioState() === 'suspended');
    await session.sendSealedFrame(audioFrame({ frameCount: 100 }));
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().audio === 1);
    assert.equal(await page.evaluate(() => window.__audioStarts.length), 0, 'no sound before the next gesture');

    await page.keyboard.press('Shift');
    await page.waitForFunction(() => window.__pipeline.audioState() === 'running');
    await session.sendSealedFrame(audioFrame({ frameCount: 480, sampleBytes: 480 * 4 - 2 }));
    await session.sendSealedFrame(audioFrame({ frameCount: 480 }));
    await session.sendSealedFrame(audioFrame({ frameCount: 240, channels: 1 }));
    const [first, second] = await starts(page, 2);
    assert.equal(first.frames, 480, 'the short block was dropped');
    assert.ok(Math.abs(first.when - first.now - 0.035) < 1e-9, `first block at +${first.when - first.now} s`);
    assert.deepEqual([second.frames, second.channels], [240, 1]);
    // Right after the first one when it came in time, else anew ahead of its own arrival: never overlapping.
    assert.ok(second.when >= first.when + 0.01 - 1e-6, 'the next block does not overlap the first');
    assert.ok(second.when - second.now <= 0.150 + 1e-6, 'never more than 150 ms queued');
    assert.equal(await page.evaluate(() => window.__pipeline.video.videoCounters().audio), 4);
  });

  it('remembers the mute across a reload and plays nothing while muted', async () => {
    suite.peer = await ProtocolPeer.start();
    suite.client = await openPeerPage(suite.browser, suite.peer, { init: spyOnAudioStarts });
    const { page } = suite.client;
    await page.locator('#audioToggleBtn').dispatchEvent('click');
    assert.equal(await page.evaluate(() => localStorage.getItem('remoteAudioMuted')), 'true');
    await page.reload();
    await page.waitForFunction(() => window.__APP_JS_LOADED__ === true);
    const button = page.locator('#audioToggleBtn');
    assert.deepEqual([await button.textContent(), await button.getAttribute('title')], ['🔇', 'Звук выключен (нажмите, чтобы включить)']);

    const session = await streamingSession(page, suite.peer);
    await page.keyboard.press('Shift');
    await session.sendSealedFrame(audioFrame({ frameCount: 100 }));
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().audio === 1);
    await page.click('#audioToggleBtn');
    assert.equal(await button.textContent(), '🔊');
    await session.sendSealedFrame(audioFrame({ frameCount: 200 }));
    const [played] = await starts(page, 1);
    assert.equal(played.frames, 200, 'the block that came while muted was not played');
    assert.equal(await page.evaluate(() => localStorage.getItem('remoteAudioMuted')), 'false');
  });
});
