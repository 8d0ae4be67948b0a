#!/usr/bin/env node
// node tests/harness/run-in-netns.mjs COMMAND [ARGS...]: runs the command inside a fresh network
// namespace that has only loopback (how the test command runs the browser tests).
import { runInLoopbackNamespace } from './loopback.mjs';

const argv = process.argv.slice(2);
if (argv.length === 0) {
  console.error('usage: run-in-netns.mjs COMMAND [ARGS...]');
  process.exit(2);
}
process.exit(runInLoopbackNamespace(argv));
