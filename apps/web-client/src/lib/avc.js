// H.264 helpers of the video pipeline: the "avcC" record, the codec string, and length-prefixed ("AVCC")
// access units turned into start-code ("Annex-B") form.

const START_CODE = Uint8Array.of(0, 0, 0, 1);
// An access-unit delimiter closes each access unit for the MSE player, which otherwise holds the last NAL
// unit back until the next start code and then cuts a multi-slice picture into several samples.
export const ACCESS_UNIT_DELIMITER = Uint8Array.of(0, 0, 0, 1, 0x09, 0xf0);
const HIGH_PROFILES = new Set([100, 110, 122, 144]);

export function buildAvcC(sps, pps) {
  const extension = HIGH_PROFILES.has(sps[1]) ? [0xfd, 0xf8, 0xf8, 0x00] : [];
  const out = new Uint8Array(11 + sps.length + pps.length + extension.length);
  let o = 0;
  out.set([1, sps[1], sps[2], sps[3], 0xff, 0xe1, sps.length >> 8, sps.length & 0xff], o);
  o += 8;
  out.set(sps, o);
  o += sps.length;
  out.set([1, pps.length >> 8, pps.length & 0xff], o);
  o += 3;
  out.set(pps, o);
  o += pps.length;
  out.set(extension, o);
  return out;
}

// An SPS shorter than its NAL header and the profile, constraint and level bytes names no codec: null.
export function codecString(sps) {
  if (!sps || sps.length < 4) return null;
  const hex = (b) => b.toString(16).padStart(2, '0');
  return `avc1.${hex(sps[1])}${hex(sps[2])}${hex(sps[3])}`;
}

// On a key frame with a known SPS and PPS the output starts with both; a NAL unit whose length runs past
// the end stops the conversion there.
export function avccToAnnexB(accessUnit, isKey, sps, pps) {
  const parts = [];
  if (isKey && sps && pps) parts.push(START_CODE, sps, START_CODE, pps);
  const view = new DataView(accessUnit.buffer, accessUnit.byteOffset, accessUnit.byteLength);
  let offset = 0;
  while (offset + 4 <= accessUnit.length) {
    const length = view.getUint32(offset);
    if (offset + 4 + length > accessUnit.length) break;
    parts.push(START_CODE, accessUnit.subarray(offset + 4, offset + 4 + length));
    offset += 4 + length;
  }
  const total = parts.reduce((sum, p) => sum + p.length, 0);
  const out = new Uint8Array(total);
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}

export function withAccessUnitDelimiter(annexB) {
  const out = new Uint8Array(annexB.length + ACCESS_UNIT_DELIMITER.length);
  out.set(annexB, 0);
  out.set(ACCESS_UNIT_DELIMITER, annexB.length);
  return out;
}
