#!/usr/bin/env bash
# bench/perf.sh [--seconds N] [--paths a,b] [--scenes a,b] [--json FILE]: the performance harness, run by
# hand. Installs what it needs (tools/packages.txt and bench/packages.txt), builds the release tree, then
# plays the scenes idle, typing, scrolling and motion on an Xvfb of its own at 1920x1080 through the host's
# native and browser paths and through the baselines (x0vncserver with noVNC, ffmpeg x11grab with x264),
# all inside a network namespace that has only loopback. Prints one row per path and scene.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/install-packages.sh
tools/install-packages.sh bench/packages.txt
tools/install-npm.sh
build=${ORVANT_BENCH_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DORVANT_SANITIZER=none -DCMAKE_BUILD_TYPE=Release >/dev/null
nice -n 10 cmake --build "$build" --parallel 4 --target orvant-bench-scenes orvant-bench-viewer orvant-web-test-host orvant-server
export ORVANT_XVFB_SCREEN=1920x1080x24
exec node Apps/tests/harness/run-in-netns.mjs bash -c \
  'source tools/xvfb.sh && orvant_start_xvfb && trap orvant_stop_xvfb EXIT && node bench/perf.mjs --build "$0" "$@"' \
  "$build" "$@"
