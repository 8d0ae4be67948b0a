#pragma once

#include <cstdint>

namespace orvant {

// A 16.16 line delta as whole lines, halves away from zero: 1.5 gives 2, -1.5 gives -2, below 0.5 gives 0.
int roundedLines(std::int32_t deltaFixed16_16);

// Pixel deltas of one axis turned into wheel clicks: one click per 20 pixels (what the browser client
// counts as a line), the remainder kept for the next delta, so slow precise scrolling still scrolls.
class PixelScrollAccumulator {
public:
    static constexpr std::int64_t pixelsPerClick = 20;

    int add(std::int32_t deltaFixed16_16);

private:
    std::int64_t pending_ = 0; // 16.16 pixels not yet sent
};

} // namespace orvant
