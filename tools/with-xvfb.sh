#!/usr/bin/env bash
# tools/with-xvfb.sh COMMAND [ARGS...]: runs COMMAND with DISPLAY set to a test display of its own (an
# Xvfb like the one tools/test.sh starts), stopped afterwards; exits with COMMAND's status. For running
# one test binary by hand, e.g. tools/with-xvfb.sh build/asan/input/OrvantInputX11Tests
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
trap orvant_stop_xvfb EXIT
orvant_start_xvfb
"$@"
