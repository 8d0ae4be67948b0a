/*
 * Reduces 16.16 fixed-point scroll deltas to whole steps, rounding lines one by one but carrying
 * pixel remainders over.
 */
#include "input/ScrollClicks.h"

#include <cmath>

namespace orvant {

int roundedLines(std::int32_t deltaFixed16_16) {
    return static_cast<int>(std::round(deltaFixed16_16 / 65536.0));
}

int PixelScrollAccumulator::add(std::int32_t deltaFixed16_16) {
    constexpr std::int64_t click = pixelsPerClick * 65536;
    // Forty half-pixel deltas of 32768 add up to 1310720, exactly one click.
    pending_ += deltaFixed16_16;
    const std::int64_t clicks = pending_ / click; // toward zero: the remainder keeps its sign
    pending_ -= clicks * click;
    return static_cast<int>(clicks);
}

} // namespace orvant
