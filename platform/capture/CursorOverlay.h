#pragma once

#include "platform/codec/PixelRect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvant::capture {

// The pointer's image where it shows in a frame.
struct CursorOverlay {
    std::int32_t x = 0; // the image's top left corner in frame pixels (the hot spot already taken off)
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t serial = 0;
    // Row after row, each pixel 32 bits with premultiplied alpha in the top byte, then red, green, blue.
    std::vector<std::uint32_t> pixels;

    PixelRect rect() const { return {x, y, width, height}; }
    bool sameAs(const CursorOverlay& other) const {
        return x == other.x && y == other.y && serial == other.serial;
    }
};

// Draws the cursor over a BGRA frame; returns the frame pixels it covered (empty when none).
PixelRect drawCursor(const CursorOverlay& cursor, std::uint8_t* frame, std::size_t stride, int frameWidth,
                     int frameHeight);

} // namespace orvant::capture
