#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test.
#  - build/asan: ASan+UBSan build, every test;
#  - build/tsan: TSan build, the tests labelled "concurrency";
#  - build/fuzz: the protocol's fuzz targets, 20 s each (tools/fuzz.sh);
#  - both test runs share one Xvfb test display (tools/xvfb.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/install-packages.sh
tools/install-npm.sh

. tools/sanitizer-options.sh

tools/build.sh build/asan address
tools/build.sh build/tsan thread -DORVANT_BUILD_BENCHMARKS=OFF

# One test display for the whole run, stopped however the run ends. Tests that change what it shows or
# holds are registered with X11_DISPLAY and take its lock, so they never run beside each other.
source tools/xvfb.sh
trap orvant_stop_xvfb EXIT
orvant_start_xvfb
echo "test display: $DISPLAY"

jobs=$(nproc)
status=0
summary=$(mktemp)
ctest --test-dir build/asan --output-on-failure --parallel "$jobs" | tee -a "$summary" || status=1
ctest --test-dir build/tsan --output-on-failure --parallel "$jobs" -L concurrency | tee -a "$summary" || status=1
ORVANT_FUZZ_BUILD=build/fuzz tools/fuzz.sh 20 || status=1

# Closing lines over both trees, from ctest's own "N tests failed out of M" lines and its list of failed
# tests, so the end of the log names what failed.
# Each failed test's own output again, its end only, so a CI log that shows just its tail still says why.
awk -v keep=120 '
  function flush() { if (name != "") { print "==== end of the output of " name; for (i = (n > keep ? n - keep : 0); i < n; i++) print buf[i % keep] } name = ""; n = 0 }
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { flush(); if ($0 ~ /\*\*\*(Failed|Timeout|Exception|Not Run)/) name = $4; next }
  /^ *Start +[0-9]+: / || /tests passed, / { flush(); next }
  name != "" { buf[n % keep] = $0; n++ }
  END { flush() }' "$summary"
read -r failed total < <(awk '/tests failed out of/ { failed += $4; total += $NF } END { print failed + 0, total + 0 }' "$summary")
awk '/The following tests FAILED:/ { listing = 1; next } listing && /^[[:space:]]+[0-9]+ - / { print "failed:" $0; next } { listing = 0 }' "$summary"
rm -f "$summary"
echo "$((total - failed)) passed, $failed failed"
exit $status
