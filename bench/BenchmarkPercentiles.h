/*
 * Sorts its own copy of the frame times, then reads both counters from it by position.
 */
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace orvant {

// Adds p50_ms and p99_ms counters for per-frame times in milliseconds.
inline void reportPercentiles(benchmark::State& state, std::vector<double> milliseconds) {
    // Without samples, size() - 1 below would wrap around.
    if (milliseconds.empty()) {
        return;
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const auto at = [&milliseconds](double fraction) {
        // The index is truncated, not interpolated: of 10 times, 0.50 takes element 5 and 0.99
        // element 9.
        return milliseconds[std::min(milliseconds.size() - 1,
                                     static_cast<std::size_t>(fraction * milliseconds.size()))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}

} // namespace orvant
