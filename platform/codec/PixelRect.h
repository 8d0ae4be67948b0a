/*
 * A pixel rectangle whose edges are computed in 64 bits, so that an origin and size near the
 * 32-bit limits do not overflow when added or clipped.
 */
#pragma once

#include <algorithm>
#include <cstdint>

namespace orvant {

// A rectangle of whole pixels of a frame.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    std::int64_t right() const { return std::int64_t{x} + width; }
    std::int64_t bottom() const { return std::int64_t{y} + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::int64_t area() const { return isEmpty() ? 0 : std::int64_t{width} * height; }

    // The part inside a frame of `frameWidth` x `frameHeight`; empty when none is.
    PixelRect clipped(std::int32_t frameWidth, std::int32_t frameHeight) const {
        // Frame sizes must not be negative, as std::clamp needs ordered bounds. For x = -10, width
        // = 30 in a frame 100 wide, left is 0, farRight 20 and the width 20.
        const std::int64_t left = std::clamp<std::int64_t>(x, 0, frameWidth);
        const std::int64_t top = std::clamp<std::int64_t>(y, 0, frameHeight);
        // Bounded below by left, so a negative width or a rectangle beyond the frame gives width
        // 0, never a negative one.
        const std::int64_t farRight = std::clamp<std::int64_t>(right(), left, frameWidth);
        const std::int64_t farBottom = std::clamp<std::int64_t>(bottom(), top, frameHeight);
        return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                static_cast<std::int32_t>(farRight - left), static_cast<std::int32_t>(farBottom - top)};
    }

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

} // namespace orvant
