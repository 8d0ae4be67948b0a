import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { runInLoopbackNamespace } from '../harness/loopback.mjs';

const harness = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../harness');

// Runs a module script inside a user namespace of this test's own in which no further user namespace may
// be made (user.max_user_namespaces 0), as on systems that refuse unprivileged ones. As root the namespace
// maps every user id, so that sudo works inside it as on the host.
async function whereUserNamespacesAreRefused(source) {
  // The shell that waits has no capabilities (it started before its user was mapped); the one it starts
  // is root in the namespace.
  const refuse = 'read go && exec sh -c \'echo 0 > /proc/sys/user/max_user_namespaces && exec "$0" "$@"\' "$0" "$@" </dev/null';
  const asRoot = process.getuid() === 0;
  const child = spawn('unshare', [...(asRoot ? [] : ['--map-root-user']), '--user', '--', 'sh', '-c', refuse,
    process.execPath, '--input-type=module', '-e', source], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  if (asRoot) {
    const ours = readlinkSync('/proc/self/ns/user');
    while (readlinkSync(`/proc/${child.pid}/ns/user`) === ours) await new Promise((resolve) => setTimeout(resolve, 10));
    writeFileSync(`/proc/${child.pid}/uid_map`, '0 0 65536');
    writeFileSync(`/proc/${child.pid}/gid_map`, '0 0 65536');
  }
  child.stdin.end('go\n');
  const status = await exited;
  return { status, stdout, stderr };
}

const canMakeUserNamespaces = spawnSync('unshare', ['--user', '--map-root-user', 'true']).status === 0;
const hasSudo = spawnSync('sh', ['-c', 'command -v sudo']).status === 0;

describe('the browser suites\' network namespace where user namespaces are refused', {
  skip: !canMakeUserNamespaces && 'this user can make no user namespace for the test',
}, () => {
  it('is refused once, with what to enable, when sudo cannot stand in', async () => {
    const result = await whereUserNamespacesAreRefused(`
      import { namespaceRoute, runInLoopbackNamespace } from '${harness}/loopback.mjs';
      const route = namespaceRoute({ asUser: true, sudo: '/nonexistent/sudo' });
      const status = runInLoopbackNamespace(['true'], { route });
      console.log(JSON.stringify({ route, status }));`);
    assert.equal(result.status, 0, result.stderr);
    const { route, status } = JSON.parse(result.stdout);
    assert.equal(status, 1);
    assert.equal(route.unshare, undefined);
    assert.match(route.failure, /unshare --map-root-user --net: unshare: unshare failed/);
    assert.match(route.failure, /user\.max_user_namespaces above 0/);
    assert.match(route.failure, /sudo -v/);
    assert.equal(result.stderr.trim(), route.failure, 'the one message, and nothing else');
  });

  it('goes through sudo, the command back as this user with its environment, where sudo runs', {
    skip: !hasSudo && 'sudo is not installed',
  }, async () => {
    const result = await whereUserNamespacesAreRefused(`
      import { namespaceRoute, runInLoopbackNamespace } from '${harness}/loopback.mjs';
      const route = namespaceRoute({ asUser: true });
      const status = runInLoopbackNamespace(['sh', '-c', 'echo "$(id -u) $ORVANT_PROBE $ORVANT_LOOPBACK_NAMESPACE" && cat /proc/self/net/dev'],
        { route, env: { ...process.env, ORVANT_PROBE: 'kept' } });
      console.log(JSON.stringify({ route, status }));`);
    const lines = result.stdout.trim().split('\n');
    const { route, status } = JSON.parse(lines.pop());
    assert.equal(route.unshare?.[0], 'sudo', route.failure);
    assert.equal(status, 0, result.stderr);
    assert.equal(lines[0], `${route.dropTo.uid} kept 1`);
    assert.deepEqual(lines.slice(3).map((line) => line.split(':')[0].trim()), ['lo']);
  });
});

describe('the namespace a command runs in as its own user again', {
  skip: process.getuid() !== 0 && 'only root can hand a command to another user',
}, () => {
  it('lets that user listen on a port below 1024, as the suites\' stand-ins on 443 do', () => {
    // The route sudo gives, run as root here, for the user nobody.
    const route = { unshare: ['unshare', '--net'], dropTo: { uid: 65534, gid: 65534 } };
    const listen = `require('node:net').createServer().listen(443, '127.0.0.1', function () {
      this.close(() => process.exit(process.getuid() === 65534 ? 0 : 3));
    });`;
    assert.equal(runInLoopbackNamespace([process.execPath, '-e', listen], { route }), 0);
  });
});
