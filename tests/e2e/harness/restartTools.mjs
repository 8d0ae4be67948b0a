// Stand-ins for the tools a restart request runs, since the test machine must not reboot: "sudo" checks
// the password it reads on standard input (against its SHA-256, so the stub holds no password; without
// one it refuses every password) and runs the command after "--" (none for "-v"); "systemctl" records
// its arguments in "calls".
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

// dir: a new folder for the tools, removed by its owner.
export function restartTools(dir, adminPassword) {
  mkdirSync(dir, { mode: 0o700 });
  const digest = adminPassword === null ? 'none' : createHash('sha256').update(adminPassword).digest('hex');
  const calls = path.join(dir, 'calls');
  writeFileSync(path.join(dir, 'sudo'), `#!/bin/sh
IFS= read -r password
[ "$(printf %s "$password" | sha256sum | cut -d' ' -f1)" = "${digest}" ] || { echo "Sorry, try again." >&2; exit 1; }
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do shift; done
# "-v" alone only checks the password.
[ "$#" -gt 0 ] || exit 0
shift
exec "$@"
`);
  writeFileSync(path.join(dir, 'systemctl'), `#!/bin/sh
echo "$*" >> "${calls}"
`);
  chmodSync(path.join(dir, 'sudo'), 0o755);
  chmodSync(path.join(dir, 'systemctl'), 0o755);
  return {
    dir,
    calls: () => (existsSync(calls) ? readFileSync(calls, 'utf8').split('\n').filter(Boolean) : []),
  };
}
