/*
 * Blends a pointer image into a frame in place, touching only the part of the image that lies
 * inside the frame. The clipped rectangle bounds both loops and is also the result, so a caller
 * knows which pixels may have changed.
 */
#include "platform/capture/CursorOverlay.h"

#include <algorithm>

namespace orvant::capture {

PixelRect drawCursor(const CursorOverlay& cursor, std::uint8_t* frame, std::size_t stride, int frameWidth,
                     int frameHeight) {
    const PixelRect drawn = cursor.rect().clipped(frameWidth, frameHeight);
    // An image with fewer pixels than its size claims is not drawn, since the loops would read
    // past its end.
    if (drawn.isEmpty() || cursor.pixels.size() < static_cast<std::size_t>(cursor.width) * cursor.height) {
        return {};
    }
    for (std::int32_t y = drawn.y; y < drawn.bottom(); ++y) {
        // Clipping keeps y at or below the last image row and never above the first: with cursor.y
        // = -3, frame row 0 reads image row 3.
        const std::uint32_t* source = cursor.pixels.data() + static_cast<std::size_t>(y - cursor.y) *
                                                                 static_cast<std::size_t>(cursor.width);
        std::uint8_t* target = frame + static_cast<std::size_t>(y) * stride;
        for (std::int32_t x = drawn.x; x < drawn.right(); ++x) {
            const std::uint32_t argb = source[x - cursor.x];
            const std::uint32_t alpha = argb >> 24;
            if (alpha == 0) {
                continue;
            }
            std::uint8_t* pixel = target + static_cast<std::size_t>(x) * 4;
            const std::uint32_t keep = 255 - alpha;
            // Premultiplied "over": source + destination x (1 - alpha), rounded.
            for (int channel = 0; channel < 3; ++channel) {
                const std::uint32_t value = (argb >> (8 * channel)) & 0xff;
                // Divides by 255 with shifts. For alpha 128, source 100 and destination 200: keep
                // is 127, scaled 25528, the quotient 100, and the result 200.
                const std::uint32_t scaled = pixel[channel] * keep + 128;
                pixel[channel] = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(255, value + ((scaled + (scaled >> 8)) >> 8)));
            }
            pixel[3] = 255;
        }
    }
    return drawn;
}

} // namespace orvant::capture
