// The host's binary frames, checked for length before any field is read. Every multi-byte field is
// big-endian. parseBinaryFrame gives {kind, ...fields} or {kind: 'malformed', tag, length} or
// {kind: 'unknown', tag, length}.

export const TAG_CONFIG = 0x01;
export const TAG_ACCESS_UNIT = 0x02;
export const TAG_AUDIO = 0x03;
export const TAG_SEALED = 0x0a;

// A copy starting at offset 0 of its own buffer: decoders (WebKit's in particular) want that.
function own(bytes) {
  return bytes.slice();
}

function parseConfig(bytes, view) {
  if (bytes.length < 3) return null;
  const spsLength = view.getUint16(1);
  let o = 3 + spsLength;
  if (o + 2 > bytes.length) return null;
  const ppsLength = view.getUint16(o);
  const ppsStart = o + 2;
  o = ppsStart + ppsLength;
  if (o + 4 > bytes.length) return null;
  const width = view.getUint16(o);
  const height = view.getUint16(o + 2);
  o += 4;
  let avcC = null;
  if (o < bytes.length) {
    if (o + 2 > bytes.length) return null;
    const avcCLength = view.getUint16(o);
    if (o + 2 + avcCLength > bytes.length) return null;
    if (avcCLength > 0) avcC = own(bytes.subarray(o + 2, o + 2 + avcCLength));
  }
  return {
    kind: 'config',
    sps: own(bytes.subarray(3, 3 + spsLength)),
    pps: own(bytes.subarray(ppsStart, ppsStart + ppsLength)),
    width,
    height,
    avcC,
  };
}

// Flags of an access unit; other bits are ignored.
const FLAG_KEY = 0x01;
const FLAG_CHANGED_RECTS = 0x02;
const HEAD_LENGTH = 14;
const RECT_LENGTH = 8;

// changedRects: [{x, y, width, height}] in pixels of the coded picture, where outside their union the
// picture equals the one decoded before it; null when the host did not say.
function parseAccessUnit(bytes, view) {
  if (bytes.length < HEAD_LENGTH) return null;
  const flags = bytes[1];
  let o = HEAD_LENGTH;
  let changedRects = null;
  if (flags & FLAG_CHANGED_RECTS) {
    if (o + 2 > bytes.length) return null;
    const count = view.getUint16(o);
    o += 2;
    if (o + count * RECT_LENGTH > bytes.length) return null;
    changedRects = [];
    for (let i = 0; i < count; i += 1, o += RECT_LENGTH) {
      changedRects.push({ x: view.getUint16(o), y: view.getUint16(o + 2), width: view.getUint16(o + 4), height: view.getUint16(o + 6) });
    }
  }
  return {
    kind: 'accessUnit',
    isKey: (flags & FLAG_KEY) !== 0,
    ptsMicros: view.getUint32(2) * 2 ** 32 + view.getUint32(6),
    durationMicros: view.getUint32(10),
    changedRects,
    data: own(bytes.subarray(o)),
  };
}

function parseAudio(bytes, view) {
  if (bytes.length < 16) return null;
  return {
    kind: 'audio',
    channels: bytes[1],
    sampleRate: view.getUint32(2),
    frameCount: view.getUint16(6),
    ptsMicros: view.getUint32(8) * 2 ** 32 + view.getUint32(12),
    samples: bytes.subarray(16),
  };
}

function parseSealed(bytes) {
  if (bytes.length < 29) return null;
  return { kind: 'sealed', ivCiphertextTag: bytes.subarray(1) };
}

const parsers = {
  [TAG_CONFIG]: parseConfig,
  [TAG_ACCESS_UNIT]: parseAccessUnit,
  [TAG_AUDIO]: parseAudio,
  [TAG_SEALED]: parseSealed,
};

export function parseBinaryFrame(input) {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  if (bytes.length === 0) return { kind: 'malformed', tag: null, length: 0 };
  const tag = bytes[0];
  const parser = parsers[tag];
  if (!parser) return { kind: 'unknown', tag, length: bytes.length };
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return parser(bytes, view) ?? { kind: 'malformed', tag, length: bytes.length };
}
