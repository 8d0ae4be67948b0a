#!/usr/bin/env bash
# bench/perf.sh [--seconds N] [--paths a,b] [--scenes a,b] [--json FILE]: the performance harness, run by
# hand (bench/perf.mjs): the scenes idle, blink, typing, scrolling, text-scroll and motion at 1920x1080
# through the host's native and browser paths and through the baselines (x0vncserver with noVNC, ffmpeg x11grab with x264).
exec "$(dirname "$0")/in-namespace.sh" bench/perf.mjs "$@"
