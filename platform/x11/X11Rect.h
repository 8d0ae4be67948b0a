/*
 * Describes a screen rectangle by its top left corner and size.
 */
#pragma once

#include <cstdint>

namespace orvant::x11 {

// A rectangle of the X screen in pixels.
struct X11Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Exclusive edge, widened to 64 bits so the sum cannot overflow: x 100 and width 50 give 150.
    std::int64_t right() const { return std::int64_t{x} + width; }
    std::int64_t bottom() const { return std::int64_t{y} + height; }
    bool intersects(const X11Rect& other) const {
        return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
    }

    friend bool operator==(const X11Rect&, const X11Rect&) = default;
};

} // namespace orvant::x11
