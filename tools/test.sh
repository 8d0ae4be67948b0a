#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test.
#  - build/asan: ASan+UBSan build, every test;
#  - build/tsan: TSan build, every test; Qt is not instrumented, tools/tsan.supp says how the suites on
#    Qt's threads (label qt) and the end-to-end suite, whose host is the Qt program, run there all the same;
#  - build/plain: the optimized build users run (-O2, _FORTIFY_SOURCE=3, libstdc++ assertions, no
#    sanitizer), every test under glibc's heap checks, so a heap overwrite inside a library the sanitizers
#    do not instrument aborts; its Node tests run on Debian 12's Node 18 (tools/with-node18.sh), and it
#    runs each test executable once more with its tests repeated in shuffled orders (label "order");
#  - the three trees' tests run at the same time, each tree on a test display of its own (tools/xvfb.sh),
#    the cores shared between them (a quarter for TSan, the rest halved);
#  - build/fuzz: the protocol's fuzz targets, 20 s each (tools/fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/install-packages.sh
# Cheap, so before anything is built: no include climbs the layer order or reaches into another folder's
# tests/.
python3 tools/check-includes.py
tools/install-npm.sh

. tools/sanitizer-options.sh

# The browser suites need a network namespace: where this user can make none, say so once, here, and
# leave them out, rather than fail each of them in unshare.
unrunnable=()
status=0
if [ "$(id -u)" -ne 0 ] && ! node apps/tests/harness/run-in-netns.mjs --check 2>/dev/null && command -v sudo >/dev/null; then
  echo "The browser suites need sudo for their network namespace (this user may not make user namespaces):"
  sudo -v || true
fi
if ! node apps/tests/harness/run-in-netns.mjs --check; then
  echo "browser suites left out: no network namespace (see above)"
  unrunnable=(browser e2e)
  status=1
elif [ "$(id -u)" -ne 0 ] && sudo -n true 2>/dev/null; then
  # Keeps sudo's timestamp through the run, for the suites that go through it.
  (while sleep 60; do sudo -n -v 2>/dev/null || exit 0; done) &
  keep_sudo=$!
fi

hardening="-O2 -DNDEBUG -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -D_GLIBCXX_ASSERTIONS"
tools/build.sh build/asan address
tools/build.sh build/tsan thread -DORVANT_BUILD_BENCHMARKS=OFF
tools/build.sh build/plain none -DCMAKE_BUILD_TYPE=Release -DORVANT_BUILD_BENCHMARKS=OFF \
  "-DCMAKE_CXX_FLAGS_RELEASE=$hardening" "-DCMAKE_C_FLAGS_RELEASE=$hardening" -DORVANT_NODE="$root/build/node18/node"

logs=$(mktemp -d)
cleanup() {
  [ -z "${keep_sudo:-}" ] || kill "$keep_sudo" 2>/dev/null || true
  rm -rf "$logs"
}
trap cleanup EXIT

# run_tree NAME DIR JOBS [COMMAND PREFIX...] -- CTEST ARGS...: one tree's tests on a test display of its own
# (X11_DISPLAY tests take that display's CTest lock, so they never run beside each other within a tree),
# the output kept in $logs/NAME.log and shown with the tree's name in front.
run_tree() {
  local name=$1 dir=$2 jobs=$3 prefix=()
  shift 3
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  (
    set +e
    source tools/xvfb.sh
    trap orvant_stop_xvfb EXIT
    orvant_start_xvfb || { echo 1 > "$logs/$name.status"; exit; }
    echo "test display: $DISPLAY"
    "${prefix[@]}" ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" "$@"
    echo $? > "$logs/$name.status"
  ) 2>&1 | tee "$logs/$name.log" | sed -u "s/^/[$name] /"
}

# The cores shared by measure: on 8 cores, 3 tests at a time took 209 s in the TSan tree and 328 s in the
# ASan tree, 2 at a time 538 s in the plain tree, which also runs the whole executables in shuffled orders
# (those on the display one after another).
cores=$(nproc)
tsan_jobs=$(( cores / 4 > 0 ? cores / 4 : 1 ))
asan_jobs=$(( (cores * 3 + 4) / 8 )); plain_jobs=$(( (cores * 3 + 4) / 8 ))
# glibc's own heap checks in the plain tree: a corrupted chunk aborts (MALLOC_CHECK_, which since glibc 2.34
# needs the debugging malloc preloaded), and fresh and freed memory is filled with a pattern
# (MALLOC_PERTURB_), so a read of it shows.
glibc_checks=(env MALLOC_CHECK_=3 MALLOC_PERTURB_=165)
for debug_malloc in /lib/x86_64-linux-gnu/libc_malloc_debug.so.0 /usr/lib64/libc_malloc_debug.so.0; do
  if [ -e "$debug_malloc" ]; then glibc_checks+=("LD_PRELOAD=$debug_malloc"); break; fi
done
labels() { local IFS='|'; echo "^($*)\$"; }
plain_left_out=()
[ ${#unrunnable[@]} -eq 0 ] || plain_left_out=(-LE "$(labels "${unrunnable[@]}")")
run_tree tsan build/tsan "$tsan_jobs" -- -LE "$(labels order "${unrunnable[@]}")" &
trees=($!)
run_tree asan build/asan "$asan_jobs" -- -LE "$(labels order "${unrunnable[@]}")" &
trees+=($!)
run_tree plain build/plain "$plain_jobs" tools/with-node18.sh build/node18 "${glibc_checks[@]}" -- \
  "${plain_left_out[@]}" &
trees+=($!)
# The trees only: a bare `wait` would also wait for the loop that keeps sudo's timestamp, which never ends.
wait "${trees[@]}" || true
for name in asan tsan plain; do
  [ "$(cat "$logs/$name.status" 2>/dev/null || echo 1)" = 0 ] || status=1
done
ORVANT_FUZZ_BUILD=build/fuzz tools/fuzz.sh 20 || status=1

# Closing lines over the trees, from ctest's own "N tests failed out of M" lines and its list of failed
# tests, so the end of the log names what failed.
# Each failed test's own output again, its end only, so a CI log that shows just its tail still says why.
for name in asan tsan plain; do
  awk -v keep=120 -v tree="$name" '
    function flush() { if (name != "") { print "==== end of the output of " name " (" tree ")"; for (i = (n > keep ? n - keep : 0); i < n; i++) print buf[i % keep] } name = ""; n = 0 }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { flush(); if ($0 ~ /\*\*\*(Failed|Timeout|Exception|Not Run)/) name = $4; next }
    /^ *Start +[0-9]+: / || /tests passed, / { flush(); next }
    name != "" { buf[n % keep] = $0; n++ }
    END { flush() }' "$logs/$name.log"
done
read -r failed total < <(cat "$logs"/*.log | awk '/tests failed out of/ { failed += $4; total += $NF } END { print failed + 0, total + 0 }')
for name in asan tsan plain; do
  awk -v tree="$name" '/The following tests FAILED:/ { listing = 1; next } listing && /^[[:space:]]+[0-9]+ - / { print "failed (" tree "):" $0; next } { listing = 0 }' "$logs/$name.log"
done
echo "$((total - failed)) passed, $failed failed"
exit $status
