#!/bin/sh
# Builds every libFuzzer target with coverage (ASan+UBSan) and runs each from its seed corpus for a bounded
# time, several at once. Exits non-zero when a target crashes, leaks, trips a sanitizer, hangs or allocates
# too much.
# Usage: tools/fuzz.sh [seconds per target, default 20]
#   $ORVANT_FUZZ_BUILD: build folder (default build-fuzz); $ORVANT_FUZZ_JOBS: targets at once (default a
#   quarter of the cores); $ORVANT_FUZZ_ONLY: run only the targets whose names are listed (space-separated).
set -eu
cd "$(dirname "$0")/.."
. tools/sanitizer-options.sh
seconds=${1:-20}
build=${ORVANT_FUZZ_BUILD:-build-fuzz}
jobs=${ORVANT_FUZZ_JOBS:-$(( $(nproc) / 4 > 0 ? $(nproc) / 4 : 1 ))}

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
if ! cmake --build "$build" --target help | grep -q OrvantFuzzers; then
    echo "fuzz: this compiler has no libFuzzer, fuzzing skipped"
    exit 0
fi
cmake --build "$build" --target OrvantFuzzers -j"${ORVANT_BUILD_JOBS:-8}"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# Runs one target; its exit status is left in $artifacts/<name>.status.
fuzz_one() {
    name=$1 executable=$2 corpus=$3
    # New inputs go to a scratch copy; the committed seeds stay as they are.
    work=$(mktemp -d)
    cp "$corpus"/* "$work"/
    # The targets' own logging is silenced (-close_fd_mask=3); libFuzzer keeps its reports on stderr.
    if "$executable" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=128 \
        -max_len=65536 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
        "$work" >"$artifacts/$name.log" 2>&1; then
        echo 0 >"$artifacts/$name.status"
    else
        echo 1 >"$artifacts/$name.status"
    fi
    rm -rf "$work"
}

running=0
while read -r name executable corpus; do
    if [ -n "${ORVANT_FUZZ_ONLY:-}" ] && ! echo " $ORVANT_FUZZ_ONLY " | grep -q " $name "; then
        continue
    fi
    echo "fuzz: $name for ${seconds}s"
    rm -f "$artifacts/$name.status"
    fuzz_one "$name" "$executable" "$corpus" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done <"$build/fuzz-targets.txt"
wait

status=0
while read -r name executable corpus; do
    [ -f "$artifacts/$name.status" ] || continue
    if [ "$(cat "$artifacts/$name.status")" != 0 ]; then
        tail -40 "$artifacts/$name.log"
        echo "fuzz: $name FAILED (log and reproducer in $artifacts; run $executable on the reproducer to see"
        echo "      the target's own output, which the fuzzing run closes)"
        status=1
    else
        printf 'fuzz: %s: ' "$name"
        grep -E '^stat::number_of_executed_units' "$artifacts/$name.log" || echo
    fi
done <"$build/fuzz-targets.txt"
exit $status
