#!/bin/sh
# Builds the protocol's libFuzzer targets with coverage (ASan+UBSan) and runs each from its seed corpus for a
# bounded time. Exits non-zero when a target crashes, leaks, trips a sanitizer, hangs or allocates too much.
# Usage: tools/fuzz.sh [seconds per target, default 20]   (build folder: $ORVANT_FUZZ_BUILD, default build-fuzz)
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${ORVANT_FUZZ_BUILD:-build-fuzz}

if ! command -v clang++-14 >/dev/null 2>&1; then
    echo "fuzz: clang++-14 not found, fuzzing skipped"
    exit 0
fi
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DORVANT_SANITIZER=address -DORVANT_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log"
    exit 1
}
if ! cmake --build "$build" --target help | grep -q OrvantProtocolFuzzers; then
    echo "fuzz: this compiler has no libFuzzer, fuzzing skipped"
    exit 0
fi
cmake --build "$build" --target OrvantProtocolFuzzers -j8

status=0
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for pair in control-stream:OrvantFuzzControlStream media-stream:OrvantFuzzMediaStream \
    message-bodies:OrvantFuzzMessageBodies clipboard-file:OrvantFuzzClipboardFile; do
    corpus=${pair%%:*}
    target=${pair#*:}
    # New inputs go to a scratch copy; the committed seeds stay as they are.
    work=$(mktemp -d)
    cp protocol/fuzz/corpus/"$corpus"/* "$work"/
    echo "fuzz: $target for ${seconds}s"
    if ! "$build/protocol/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb=128 -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
        "$work" >"$artifacts/$target.log" 2>&1; then
        tail -40 "$artifacts/$target.log"
        echo "fuzz: $target FAILED (log and reproducer in $artifacts)"
        status=1
    else
        grep -E '^stat::number_of_executed_units' "$artifacts/$target.log" || true
    fi
    rm -rf "$work"
done
exit $status
