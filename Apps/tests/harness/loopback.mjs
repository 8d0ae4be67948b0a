// The browser tests run inside a network namespace of their own that has nothing but loopback, so no
// request from the browser, the host or a relay stand-in can leave the machine.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

export const NAMESPACE_MARK = 'ORVANT_LOOPBACK_NAMESPACE';

// The interfaces of this process's network namespace (namespace-aware, unlike /sys/class/net).
export function networkInterfaces() {
  return readFileSync('/proc/self/net/dev', 'utf8')
    .split('\n')
    .slice(2)
    .map((line) => line.split(':')[0].trim())
    .filter(Boolean);
}

export function isInsideLoopbackNamespace() {
  const interfaces = networkInterfaces();
  return process.env[NAMESPACE_MARK] === '1' && interfaces.length === 1 && interfaces[0] === 'lo';
}

// Throws unless this process runs in such a namespace; every browser test calls it first.
export function assertLoopbackNamespace() {
  if (!isInsideLoopbackNamespace()) {
    throw new Error(`browser tests must run inside a loopback-only network namespace (found ${networkInterfaces().join(', ')}); start them with tests/harness/run-in-netns.mjs`);
  }
}

// Runs argv in a new network namespace with only "lo", brought up. As root the namespace is made
// directly; otherwise inside a user namespace of our own.
export function runInLoopbackNamespace(argv, { env = process.env } = {}) {
  const unshareArgs = process.getuid() === 0 ? ['--net'] : ['--map-root-user', '--net'];
  const script = 'ip link set lo up && exec "$@"';
  const result = spawnSync('unshare', [...unshareArgs, '--', 'sh', '-c', script, 'sh', ...argv], {
    stdio: 'inherit',
    env: { ...env, [NAMESPACE_MARK]: '1' },
  });
  if (result.error) throw result.error;
  return result.status ?? 1;
}
