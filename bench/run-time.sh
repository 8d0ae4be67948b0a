#!/usr/bin/env bash
# bench/run-time.sh [--runs N]: times the README's run command to a logged-in browser showing the desktop
# (bench/run-time.mjs); every run after the first is a second run.
exec "$(dirname "$0")/in-namespace.sh" bench/run-time.mjs "$@"
