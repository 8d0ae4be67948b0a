// A short H.264 stream of a known picture, encoded by ffmpeg's libx264, cut into access units in the
// form the host sends (length-prefixed NAL units, parameter sets apart), and the host's binary frames.
import { execFileSync } from 'node:child_process';

// Left half red, right half blue; a band of the bottom rows green where one is asked for.
export const TEST_PATTERN = Object.freeze({ left: [220, 30, 30], right: [30, 60, 220], bottom: [40, 200, 60] });

const hex = (rgb) => rgb.map((v) => v.toString(16).padStart(2, '0')).join('');

function splitNalUnits(annexB) {
  const units = [];
  let start = -1;
  for (let i = 0; i + 3 <= annexB.length; i += 1) {
    const three = annexB[i] === 0 && annexB[i + 1] === 0 && annexB[i + 2] === 1;
    if (!three) continue;
    if (start >= 0) units.push(annexB.subarray(start, i > 0 && annexB[i - 1] === 0 ? i - 1 : i));
    start = i + 3;
    i += 2;
  }
  if (start >= 0) units.push(annexB.subarray(start));
  return units;
}

// {width, height, sps, pps, accessUnits: [{isKey, data}]}
export function encodeTestStream({ width = 640, height = 360, frames = 30, keyInterval = 10, slices = 1, profile = 'high', bottomRows = 0 } = {}) {
  const half = Math.floor(width / 2);
  const band = bottomRows > 0 ? `,drawbox=x=0:y=${height - bottomRows}:w=${width}:h=${bottomRows}:color=0x${hex(TEST_PATTERN.bottom)}:t=fill` : '';
  const source = `color=c=0x${hex(TEST_PATTERN.right)}:s=${width}x${height}:r=30,drawbox=x=0:y=0:w=${half}:h=${height}:color=0x${hex(TEST_PATTERN.left)}:t=fill${band}`;
  const annexB = execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', source,
    '-frames:v', String(frames), '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-profile:v', profile, '-preset', 'veryfast',
    '-tune', 'zerolatency', '-bf', '0', '-g', String(keyInterval),
    '-x264-params', `aud=1:slices=${slices}:repeat-headers=1:sliced-threads=0`, '-f', 'h264', '-'], { maxBuffer: 64 << 20 });
  let sps = null;
  let pps = null;
  const accessUnits = [];
  let current = null;
  for (const unit of splitNalUnits(new Uint8Array(annexB))) {
    const type = unit[0] & 0x1f;
    if (type === 9) {
      current = { isKey: false, nals: [] };
      accessUnits.push(current);
    } else if (type === 7) sps = unit.slice();
    else if (type === 8) pps = unit.slice();
    else if (current && (type === 1 || type === 5)) {
      current.nals.push(unit);
      if (type === 5) current.isKey = true;
    }
  }
  return {
    width,
    height,
    sps,
    pps,
    accessUnits: accessUnits.filter((au) => au.nals.length > 0).map(({ isKey, nals }) => {
      const total = nals.reduce((sum, n) => sum + 4 + n.length, 0);
      const data = new Uint8Array(total);
      const view = new DataView(data.buffer);
      let o = 0;
      for (const n of nals) {
        view.setUint32(o, n.length);
        data.set(n, o + 4);
        o += 4 + n.length;
      }
      return { isKey, data };
    }),
  };
}

// The host's configuration frame (0x01), with or without an avcC record.
export function configFrame({ sps, pps, width, height }, avcC = null) {
  const out = new Uint8Array(11 + sps.length + pps.length + (avcC?.length ?? 0));
  const view = new DataView(out.buffer);
  let o = 0;
  out[o++] = 0x01;
  view.setUint16(o, sps.length); o += 2;
  out.set(sps, o); o += sps.length;
  view.setUint16(o, pps.length); o += 2;
  out.set(pps, o); o += pps.length;
  view.setUint16(o, width); o += 2;
  view.setUint16(o, height); o += 2;
  view.setUint16(o, avcC?.length ?? 0); o += 2;
  if (avcC) out.set(avcC, o);
  return out;
}

// The host's access-unit frame (0x02) for frame number n at 30 frames a second; with changedRects
// ([{x, y, width, height}], possibly empty) the head carries them (flag bit 1).
export function accessUnitFrame({ isKey, data, changedRects = null }, n) {
  const rectBytes = changedRects ? 2 + 8 * changedRects.length : 0;
  const out = new Uint8Array(14 + rectBytes + data.length);
  const view = new DataView(out.buffer);
  out[0] = 0x02;
  out[1] = (isKey ? 0x01 : 0) | (changedRects ? 0x02 : 0);
  view.setBigUint64(2, BigInt(Math.round((n * 1000000) / 30)));
  view.setUint32(10, 33333);
  let o = 14;
  if (changedRects) {
    view.setUint16(o, changedRects.length);
    o += 2;
    for (const { x, y, width, height } of changedRects) {
      for (const value of [x, y, width, height]) {
        view.setUint16(o, value);
        o += 2;
      }
    }
  }
  out.set(data, o);
  return out;
}
