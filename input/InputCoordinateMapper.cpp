/*
 * Scales normalised viewer coordinates onto a rectangle.
 */
#include "input/InputCoordinateMapper.h"

#include <algorithm>

namespace orvant {

InputPoint InputCoordinateMapper::point(std::uint32_t normalizedX, std::uint32_t normalizedY, const InputRect& rect) {
    // As a double it keeps fractions: 2147483648 across a width of 100 gives about 50.
    constexpr double full = 4294967295.0;
    return {rect.x + normalizedX / full * std::max(rect.width, 0.0),
            rect.y + normalizedY / full * std::max(rect.height, 0.0)};
}

} // namespace orvant
