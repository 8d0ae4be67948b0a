/*
 * Measures each tile of a BGRA frame from a sparse grid of luma samples, giving its mean gradient
 * and its luma variance. classifyTiles walks a range of tile rows and writes each record at its
 * place in the full grid, so separate ranges can run at the same time on one output array.
 */
#include "video/TileEdgeKernel.h"

#include <algorithm>
#include <cmath>

namespace orvant {

namespace {

// Holds a raw pointer and does no bounds check: the frame must outlive it and coordinates must lie
// inside.
class LumaReader {
public:
    explicit LumaReader(const PixelBuffer& frame)
        : base_(frame.data(0))
        , stride_(frame.stride(0)) {}

    float operator()(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* pixel = base_ + y * stride_ + x * 4;
        const float blue = pixel[0] / 255.0f;
        const float green = pixel[1] / 255.0f;
        const float red = pixel[2] / 255.0f;
        return 0.299f * red + 0.587f * green + 0.114f * blue;
    }

private:
    const std::uint8_t* base_;
    std::size_t stride_;
};

TileOutput classifyTile(const LumaReader& luma, std::uint32_t width, std::uint32_t height,
                        std::uint32_t column, std::uint32_t row, std::uint32_t tileSize) {
    const std::uint32_t startX = column * tileSize;
    const std::uint32_t startY = row * tileSize;
    // A tile size of 16 gives step 4 and 16 samples. The minimum of 1 keeps the loops advancing
    // for sizes below 4.
    const std::uint32_t step = std::max(1u, tileSize / 4);
    float sum = 0;
    float sumOfSquares = 0;
    float gradientSum = 0;
    std::uint32_t count = 0;
    for (std::uint32_t dy = 0; dy < tileSize; dy += step) {
        for (std::uint32_t dx = 0; dx < tileSize; dx += step) {
            // Partial tiles repeat the last column or row. An empty frame would wrap width - 1 to
            // a huge value, so callers must exclude it.
            const std::uint32_t x = std::min(startX + dx, width - 1);
            const std::uint32_t y = std::min(startY + dy, height - 1);
            const float value = luma(x, y);
            sum += value;
            sumOfSquares += value * value;
            count += 1;
            // Frame border pixels lack a neighbour; they add no gradient but still count as
            // samples.
            if (x > 0 && x < width - 1 && y > 0 && y < height - 1) {
                gradientSum +=
                    std::fabs(luma(x + 1, y) - luma(x - 1, y)) + std::fabs(luma(x, y + 1) - luma(x, y - 1));
            }
        }
    }
    if (count == 0) {
        return {};
    }
    const float samples = static_cast<float>(count);
    const float mean = sum / samples;
    // Rounding can push the variance of a flat tile slightly below 0, hence the floor.
    return {gradientSum / samples, std::max(0.0f, sumOfSquares / samples - mean * mean)};
}

} // namespace

void classifyTiles(const PixelBuffer& frame, std::uint32_t columns, std::uint32_t rows,
                   std::uint32_t tileSize, TileOutput* output, std::uint32_t rowBegin, std::uint32_t rowEnd) {
    const LumaReader luma(frame);
    const auto width = static_cast<std::uint32_t>(frame.width());
    const auto height = static_cast<std::uint32_t>(frame.height());
    for (std::uint32_t row = rowBegin; row < std::min(rowEnd, rows); ++row) {
        for (std::uint32_t column = 0; column < columns; ++column) {
            output[row * columns + column] = classifyTile(luma, width, height, column, row, tileSize);
        }
    }
}

} // namespace orvant
