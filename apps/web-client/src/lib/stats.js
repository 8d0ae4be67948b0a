// The pure half of the statistics: rates over a tick, the host's screen description and the debug
// overlay's text.

export function framesPerSecond(frames, elapsedMs) {
  return elapsedMs > 0 ? Math.round((frames * 1000) / elapsedMs) : 0;
}

// Megabits per second with one decimal: "2.0".
export function megabitsPerSecond(bytes, elapsedMs) {
  return elapsedMs > 0 ? ((bytes * 8) / (elapsedMs / 1000) / 1e6).toFixed(1) : '0.0';
}

export function hostDescription(host) {
  return `${host.pixelWidth}×${host.pixelHeight} (${host.logicalWidth}×${host.logicalHeight} pt @${host.scale}x)`;
}

const orNone = (value) => (value ? value : 'none');

// One line per item of the pipeline's state; `s` is a snapshot (see stats.js).
export function hudText(s) {
  const c = s.counters;
  const mse = s.engine === 'mse';
  let packets = `Packets: total=${c.binary}, cfg=${c.config}, frames=${c.frames}, audio=${c.audio} (muted=${s.muted})`;
  if (c.unknown > 0) packets += ` | unk=${c.unknown}(0x${(c.lastUnknownTag ?? 0).toString(16)} len=${c.lastUnknownLength})`;
  if (c.malformed > 0) packets += ` | malf=${c.malformed}`;
  const lines = [
    `BUILD: ${s.build} | Secure: ${s.secure} | Engine: ${s.engine} | Mode: ${s.mode} | State: ${s.decoderState ?? null} | inFlight: ${c.submitted - c.decoded}`,
    `Client: ${s.innerWidth}x${s.innerHeight} (dpr=${s.dpr || 1}) touch=${s.touch} ${String(s.userAgent).slice(0, 35)}`,
    `Stream Res: ${s.streamWidth || s.canvasWidth}x${s.streamHeight || s.canvasHeight} (${s.streamScale}x) | Canvas: ${s.canvasWidth}x${s.canvasHeight}`,
    packets,
    `Submitted: ${c.submitted}, Decoded: ${mse ? 'unknown' : c.decoded}, Rendered: ${c.rendered}`,
    `Dropped: ${c.dropped}, PtrSent: ${s.input.pointerSent} [${s.input.lastInputEvent}] mode=${s.input.touchMode} pos=(${Math.round(s.input.x * 100)}%, ${Math.round(s.input.y * 100)}%)`,
    `Err: ${orNone(s.lastError)}`,
    `RndErr: ${orNone(s.renderError)}`,
    `Chunk: ${orNone(s.lastChunk)}`,
  ];
  if (mse && s.mse) {
    const ranges = s.mse.ranges.length > 0 ? s.mse.ranges.map(([a, b]) => `[${a.toFixed(1)}-${b.toFixed(1)}]`).join('') : 'none';
    lines.push(`MSE: cur=${s.mse.current.toFixed(2)}s lag=${(s.mse.bufferedEnd - s.mse.current).toFixed(2)}s rate=${s.mse.rate} paused=${s.mse.paused} buf=${ranges}`);
  }
  if (s.note) lines.push(`Note: ${s.note}`);
  return lines.join('\n');
}
