#pragma once

#include "input/InputGeometry.h"

#include <cstdint>

namespace orvant {

// Normalised viewer coordinates (0 at the left or top edge, 4294967295 at the right or bottom edge) to a
// point of `rect`: origin + value / 4294967295 x max(size, 0), per axis.
struct InputCoordinateMapper {
    static InputPoint point(std::uint32_t normalizedX, std::uint32_t normalizedY, const InputRect& rect);
};

} // namespace orvant
