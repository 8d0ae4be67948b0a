// What the suite checks in the logs after everything ran: no line holds a secret, and nothing tried to
// reach beyond loopback (inside the loopback-only namespace such an attempt fails, and says so).
import assert from 'node:assert/strict';

// Log texts of an attempt to an address beyond loopback that the namespace refused: the kernel's answer
// for a missing route, a name the resolver could not find, and Chromium's network errors for both.
const REFUSED_OUTSIDE = /ENETUNREACH|Network is unreachable|EAI_AGAIN|Temporary failure in name resolution|Name or service not known|Host not found|ERR_NAME_NOT_RESOLVED|ERR_ADDRESS_UNREACHABLE|ERR_INTERNET_DISCONNECTED|ERR_NETWORK_ACCESS_DENIED/i;

// lines: [{source, line}]; secrets: {label: text}. Returns the offending lines, each named by source and
// by which secret it holds (never the secret itself).
export function linesWithSecrets(lines, secrets) {
  const found = [];
  for (const [label, secret] of Object.entries(secrets)) {
    if (!secret) continue;
    for (const { source, line } of lines) if (line.includes(secret)) found.push(`${source}: a line holds ${label}`);
  }
  return found;
}

export function refusedOutsideAttempts(lines) {
  return lines.filter(({ line }) => REFUSED_OUTSIDE.test(line)).map(({ source, line }) => `${source}: ${line}`);
}

// The closing check of a test file: no line of the host's logs (and of the other logs kept in its home,
// such as Chromium's) holds the password, a token the test saw, or the host's key material; no line shows
// a refused attempt beyond loopback.
export function assertCleanLogs(host, { password, tokens = [] }) {
  const lines = host.logLines();
  assert.ok(lines.length > 0, 'the host logged something');
  const secrets = { 'the password': password };
  tokens.forEach((token, i) => { secrets[`token ${i + 1}`] = token; });
  const keys = host.keyMaterial();
  assert.ok(keys.length >= 3, 'the host keeps key material on disk');
  keys.forEach((key, i) => { secrets[`key material ${i + 1}`] = key; });
  assert.deepEqual(linesWithSecrets(lines, secrets), []);
  assert.deepEqual(refusedOutsideAttempts(lines), []);
}
