import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { avccToAnnexB, buildAvcC, codecString, withAccessUnitDelimiter } from '../../web-client/src/lib/avc.js';
import { parseBinaryFrame } from '../../web-client/src/lib/frames.js';
import { accessUnitFrame } from '../harness/h264Stream.mjs';

const hex = (text) => Uint8Array.from(text.match(/../g).map((b) => parseInt(b, 16)));
const toHex = (bytes) => Buffer.from(bytes).toString('hex');

// Parameter sets and avcC records an x264 encoder produced (High at 1080p, Constrained Baseline at 1080p).
const HIGH = {
  sps: hex('6764002aacb403c0113f2c20000003002000000f11e30654'),
  pps: hex('68ef3cb0'),
  avcCHex: '0164002affe100186764002aacb403c0113f2c20000003002000000f11e3065401000468ef3cb0fdf8f800',
};
const BASELINE = {
  sps: hex('6742c02ada01e0089f9610000003001000000788f1832a'),
  pps: hex('68ce3c80'),
  avcCHex: '0142c02affe100176742c02ada01e0089f9610000003001000000788f1832a01000468ce3c80',
};

function configFrame({ sps, pps, width = 1920, height = 1080, avcC = undefined }) {
  const parts = [[1], [sps.length >> 8, sps.length & 255], [...sps], [pps.length >> 8, pps.length & 255], [...pps],
    [width >> 8, width & 255, height >> 8, height & 255]];
  if (avcC !== undefined) parts.push([avcC.length >> 8, avcC.length & 255], [...avcC]);
  return Uint8Array.from(parts.flat());
}

function nal(...bytes) {
  return [0, 0, 0, bytes.length, ...bytes];
}

describe('avcC record and codec string', () => {
  it('matches the records of the encoder, with the four extra bytes only for the high profiles', () => {
    assert.equal(toHex(buildAvcC(HIGH.sps, HIGH.pps)), HIGH.avcCHex);
    assert.equal(toHex(buildAvcC(BASELINE.sps, BASELINE.pps)), BASELINE.avcCHex);
    assert.equal(buildAvcC(HIGH.sps, HIGH.pps).length - buildAvcC(BASELINE.sps, BASELINE.pps).length, 4 + 1);
    assert.equal(codecString(HIGH.sps), 'avc1.64002a');
    assert.equal(codecString(BASELINE.sps), 'avc1.42c02a');
  });

  it('names no codec for an SPS too short to hold the profile and level', () => {
    for (const sps of [new Uint8Array(0), hex('67'), hex('6764'), hex('676400')]) assert.equal(codecString(sps), null, toHex(sps));
    assert.equal(codecString(hex('6764002a')), 'avc1.64002a');
  });
});

describe('AVCC to Annex-B', () => {
  const au = Uint8Array.from([...nal(0x65, 1, 2), ...nal(0x41, 3)]);

  it('puts SPS and PPS before a key frame and start codes before every NAL unit', () => {
    assert.equal(toHex(avccToAnnexB(au, true, hex('6742'), hex('68ce'))), '0000000167420000000168ce' + '0000000165010200000001' + '4103');
    assert.equal(toHex(avccToAnnexB(au, false, hex('6742'), hex('68ce'))), '00000001650102' + '000000014103');
    assert.equal(toHex(avccToAnnexB(au, true, null, null)), '00000001650102000000014103');
  });

  it('cuts the output at a NAL unit whose length runs past the end', () => {
    const overrun = Uint8Array.from([...nal(0x65, 1), 0, 0, 0, 9, 0x41, 2]);
    assert.equal(toHex(avccToAnnexB(overrun, false, null, null)), '000000016501');
    assert.equal(toHex(avccToAnnexB(Uint8Array.from([0, 0, 1]), false, null, null)), '');
  });

  it('closes an access unit with a delimiter for the MSE player', () => {
    assert.equal(toHex(withAccessUnitDelimiter(hex('0000000165'))), '0000000165' + '0000000109f0');
  });
});

describe('binary frame parser', () => {
  it('reads a configuration with and without its avcC record', () => {
    const bare = parseBinaryFrame(configFrame({ sps: HIGH.sps, pps: HIGH.pps }));
    assert.equal(bare.kind, 'config');
    assert.equal(bare.avcC, null);
    assert.deepEqual([bare.width, bare.height], [1920, 1080]);
    assert.equal(toHex(bare.sps), toHex(HIGH.sps));
    const withRecord = parseBinaryFrame(configFrame({ sps: HIGH.sps, pps: HIGH.pps, avcC: hex(HIGH.avcCHex) }));
    assert.equal(toHex(withRecord.avcC), HIGH.avcCHex);
    assert.equal(parseBinaryFrame(configFrame({ sps: HIGH.sps, pps: HIGH.pps, avcC: new Uint8Array(0) })).avcC, null);
    assert.equal(withRecord.sps.byteOffset, 0, 'copied to an own buffer');
  });

  it('reads an access unit: its key bit, time stamps, changed rectangles and the unit after them', () => {
    const unit = nal(0x41, 9);
    const rects = [{ x: 0, y: 16, width: 32, height: 48 }, { x: 1904, y: 1072, width: 16, height: 16 }];
    const withFlags = (frame, flags) => Uint8Array.from(frame, (b, i) => (i === 1 ? flags : b));
    const cases = [
      ['key frame, old 14-byte head', accessUnitFrame({ isKey: true, data: unit }, 30), { isKey: true, changedRects: null }],
      ['delta with rectangles', accessUnitFrame({ isKey: false, data: unit, changedRects: rects }, 30), { isKey: false, changedRects: rects }],
      ['delta, nothing changed', accessUnitFrame({ isKey: false, data: unit, changedRects: [] }, 30), { isKey: false, changedRects: [] }],
      ['unknown flag bits on a key frame', withFlags(accessUnitFrame({ isKey: true, data: unit }, 30), 0xfd), { isKey: true, changedRects: null }],
      ['unknown flag bits beside the rectangles', withFlags(accessUnitFrame({ isKey: false, data: unit, changedRects: rects }, 30), 0xfe),
        { isKey: false, changedRects: rects }],
    ];
    for (const [name, frame, expected] of cases) {
      const parsed = parseBinaryFrame(frame);
      assert.equal(parsed.kind, 'accessUnit', name);
      assert.deepEqual({ isKey: parsed.isKey, changedRects: parsed.changedRects }, expected, name);
      assert.deepEqual([parsed.ptsMicros, parsed.durationMicros], [1000000, 33333], name);
      assert.equal(toHex(parsed.data), toHex(unit), name);
    }
    const farPts = parseBinaryFrame(Uint8Array.from([2, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0x41, 0x1a, ...unit]));
    assert.equal(farPts.ptsMicros, 2 ** 32 + 2, 'all 64 bits of the time stamp');
  });

  it('refuses frames too short for their fields, and counts unknown tags apart', () => {
    const config = configFrame({ sps: HIGH.sps, pps: HIGH.pps });
    const cases = [
      [new Uint8Array(0), 'malformed'],
      [Uint8Array.of(1, 0), 'malformed'],
      [config.subarray(0, config.length - 1), 'malformed'],
      [Uint8Array.from([...config, 0]), 'malformed'],
      [configFrame({ sps: HIGH.sps, pps: HIGH.pps, avcC: hex(HIGH.avcCHex) }).subarray(0, config.length + 10), 'malformed'],
      [new Uint8Array(13).fill(2, 0, 1), 'malformed'],
      [new Uint8Array(14).fill(2, 0, 1), 'accessUnit'],
      [Uint8Array.of(2, 2, ...new Uint8Array(12)), 'malformed'],
      [Uint8Array.of(2, 2, ...new Uint8Array(12), 0, 0), 'accessUnit'],
      [accessUnitFrame({ isKey: false, data: new Uint8Array(0), changedRects: [{ x: 0, y: 0, width: 16, height: 16 }] }, 1).subarray(0, 23), 'malformed'],
      [accessUnitFrame({ isKey: false, data: new Uint8Array(0), changedRects: [{ x: 0, y: 0, width: 16, height: 16 }] }, 1), 'accessUnit'],
      [new Uint8Array(15).fill(3, 0, 1), 'malformed'],
      [new Uint8Array(16).fill(3, 0, 1), 'audio'],
      [new Uint8Array(11).fill(5, 0, 1), 'unknown'],
      [new Uint8Array(11).fill(6, 0, 1), 'unknown'],
      [new Uint8Array(28).fill(0x0a, 0, 1), 'malformed'],
      [new Uint8Array(29).fill(0x0a, 0, 1), 'sealed'],
      [Uint8Array.of(0x7f, 1, 2), 'unknown'],
    ];
    for (const [bytes, kind] of cases) assert.equal(parseBinaryFrame(bytes).kind, kind, `tag ${bytes[0]} length ${bytes.length}`);
  });
});
