#pragma once

#include "platform/codec/PixelBuffer.h"

#include <array>
#include <functional>

namespace orvant {

using Colour = std::array<std::uint8_t, 3>; // red, green, blue

// A BGRA test frame painted pixel by pixel; `padding` bytes of 0x7F end every row.
inline PixelBuffer paintedFrame(int width, int height, const std::function<Colour(int, int)>& colour,
                                std::size_t padding = 0) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4 + padding;
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height), 0x7F);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel =
                pixels.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
            const Colour c = colour(x, y);
            pixel[0] = c[2];
            pixel[1] = c[1];
            pixel[2] = c[0];
            pixel[3] = 255;
        }
    }
    return PixelBuffer::bgra(width, height, std::move(pixels), stride);
}

} // namespace orvant
