// The pure half of the reboot wait: where a wait of `limit` seconds stands after `elapsed` seconds.

export const REBOOT_LIMIT_SECONDS = 90;
const STEP_2_FROM_SECONDS = 25;
const STEP_3_FROM_SECONDS = 55;

// {timedOut, remaining, percent, stage: text key, values}; attempts > 0 adds the attempt count.
export function rebootProgress(elapsed, limit, attempts) {
  if (elapsed >= limit) return { timedOut: true };
  let stage = 'rebootStep3';
  if (elapsed < STEP_2_FROM_SECONDS) stage = 'rebootStep1';
  else if (elapsed < STEP_3_FROM_SECONDS) stage = 'rebootStep2';
  return {
    timedOut: false,
    remaining: limit - elapsed,
    percent: Math.min(100, Math.max(0, Math.round((elapsed / limit) * 100))),
    stage,
    values: { e: elapsed, t: limit },
    withAttempt: attempts > 0,
  };
}

// A stored wait as it may be resumed: a well-formed record of a wait that is running, else null.
export function storedRebootState(text) {
  try {
    const record = JSON.parse(text);
    if (!record || record.isRebooting !== true || !Number.isFinite(record.startTime)) return null;
    const timeoutSeconds = Number.isFinite(record.timeoutSeconds) && record.timeoutSeconds > 0 ? record.timeoutSeconds : REBOOT_LIMIT_SECONDS;
    return { ...record, timeoutSeconds };
  } catch {
    return null;
  }
}
