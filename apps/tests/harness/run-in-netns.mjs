#!/usr/bin/env node
// node tests/harness/run-in-netns.mjs COMMAND [ARGS...]: runs the command inside a fresh network
// namespace that has only loopback (how the test command runs the browser tests).
// node tests/harness/run-in-netns.mjs --check: exits 0 when this user can make one, else says why and
// what to enable, and exits 1 (the test command asks before the suites run).
import { namespaceRoute, runInLoopbackNamespace } from './loopback.mjs';

const argv = process.argv.slice(2);
if (argv.length === 0) {
  console.error('usage: run-in-netns.mjs COMMAND [ARGS...] | --check');
  process.exit(2);
}
const route = namespaceRoute();
if (argv.length === 1 && argv[0] === '--check') {
  if (route.failure) console.error(route.failure);
  process.exit(route.failure ? 1 : 0);
}
process.exit(runInLoopbackNamespace(argv, { route }));
