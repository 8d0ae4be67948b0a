#!/usr/bin/env bash
# bench/in-namespace.sh SCRIPT [ARGS...]: what the harness's scripts share. Installs what they need
# (tools/packages.txt, bench/packages.txt, the npm packages), builds the release tree's programs they run,
# then runs `node SCRIPT --build DIR ARGS...` inside a network namespace that has only loopback, on an Xvfb
# of its own at 1920x1080.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
script=$1
shift
tools/install-packages.sh
tools/install-packages.sh bench/packages.txt
tools/install-npm.sh
build=${ORVANT_BENCH_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DORVANT_SANITIZER=none -DCMAKE_BUILD_TYPE=Release >/dev/null
nice -n 10 cmake --build "$build" --parallel 4 \
  --target orvant-bench-scenes orvant-bench-viewer orvant-web-test-host orvant-server
export ORVANT_XVFB_SCREEN=1920x1080x24
exec node apps/tests/harness/run-in-netns.mjs bash -c \
  'source tools/xvfb.sh && orvant_start_xvfb && trap orvant_stop_xvfb EXIT && node "$0" --build "$1" "${@:2}"' \
  "$script" "$build" "$@"
