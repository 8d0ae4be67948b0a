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

// How this process makes a network namespace, decided before any suite runs:
//  - as root, directly;
//  - else inside a user namespace of our own, where the system allows unprivileged ones;
//  - else as root through sudo, without a password prompt (the test command asks for sudo once), with the
//    command itself dropped back to this user and given this process's environment (sudo resets it);
//  - else none: `failure` says what to enable.
// `asUser` forces the checks of a user who is not root; `sudo` names the sudo program.
export function namespaceRoute({ asUser = process.getuid() !== 0, sudo = 'sudo' } = {}) {
  if (!asUser) return { unshare: ['unshare', '--net'] };
  const own = spawnSync('unshare', ['--map-root-user', '--net', 'true'], { encoding: 'utf8' });
  if (own.status === 0) return { unshare: ['unshare', '--map-root-user', '--net'] };
  const refusal = (own.stderr || own.error?.message || '').trim();
  const elevated = spawnSync(sudo, ['-n', 'unshare', '--net', 'true'], { encoding: 'utf8' });
  if (elevated.status === 0) {
    return { unshare: [sudo, '-n', 'unshare', '--net'], dropTo: { uid: process.getuid(), gid: process.getgid() } };
  }
  const sudoRefusal = (elevated.stderr || elevated.error?.message || `exit ${elevated.status}`).trim();
  return {
    failure: 'The browser tests need a network namespace of their own, and this user can make none:\n'
      + `  unshare --map-root-user --net: ${refusal}\n`
      + `  sudo -n unshare --net: ${sudoRefusal}\n`
      + 'Allow unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1 where that setting '
      + 'exists, user.max_user_namespaces above 0, kernel.apparmor_restrict_unprivileged_userns=0 where '
      + 'AppArmor restricts them), or give this user sudo and run `sudo -v` before the tests, or run them as root.',
  };
}

// Runs argv in a new network namespace with only "lo", brought up, by the route above.
export function runInLoopbackNamespace(argv, { env = process.env, route = namespaceRoute() } = {}) {
  if (route.failure) {
    console.error(route.failure);
    return 1;
  }
  const inner = { ...env, [NAMESPACE_MARK]: '1' };
  let command = argv;
  if (route.dropTo) {
    command = ['setpriv', `--reuid=${route.dropTo.uid}`, `--regid=${route.dropTo.gid}`, '--init-groups', '--',
      'env', '-i', ...Object.entries(inner).map(([name, value]) => `${name}=${value}`), ...argv];
  }
  // Dropped back to its user, the command may still listen below port 1024, as root in a user namespace of
  // its own may: the suites' relay and web stand-ins take 443. The setting belongs to the new namespace.
  const script = route.dropTo
    ? 'ip link set lo up && echo 0 > /proc/sys/net/ipv4/ip_unprivileged_port_start && exec "$@"'
    : 'ip link set lo up && exec "$@"';
  const [program, ...options] = route.unshare;
  const result = spawnSync(program, [...options, '--', 'sh', '-c', script, 'sh', ...command], {
    stdio: 'inherit',
    env: inner,
  });
  if (result.error) throw result.error;
  return result.status ?? 1;
}
