#pragma once

#include "platform/codec/PixelBuffer.h"

#include <cstdint>

namespace orvant {

// One record per tile, at row * columns + column.
struct TileOutput {
    float edgeScore = 0;
    float variance = 0;
};

// The edge pass over tile rows [rowBegin, rowEnd) of a BGRA frame: each tile is sampled on a
// lattice max(1, tileSize / 4) pixels apart, clamped to the last column and row; inner samples add
// their central-difference luma gradient. Arithmetic is single precision in a fixed order (the file
// is built without floating-point contraction), so scores do not depend on the compiler.
void classifyTiles(const PixelBuffer& frame, std::uint32_t columns, std::uint32_t rows,
                   std::uint32_t tileSize, TileOutput* output, std::uint32_t rowBegin, std::uint32_t rowEnd);

} // namespace orvant
