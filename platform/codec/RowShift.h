#pragma once

#include "platform/codec/PixelRect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvant {

// How far the rows of an area of an 8-bit plane moved up or down between two pictures: a desktop's
// scroll. The encoder's fast motion search reaches 16 pixels; text scrolls by whole lines, further.
class RowShift {
public:
    // One row of an area: its hash, and whether its pixels are all the same (such a row matches any other
    // like it and tells nothing of a shift).
    struct Row {
        std::uint64_t hash;
        bool flat;
    };

    // The rows of `area` (clipped to the plane) as they are now.
    static std::vector<Row> rows(const std::uint8_t* plane, int stride, int width, int height,
                                 PixelRect area);

    // The shift by which most rows of the area moved, `before` and `after` being the same area's rows:
    // positive when the content moved up (the row at y now shows what was at y + shift). Nothing when the
    // area mostly stayed, changed in place, or moved further than `maxShift`.
    static std::optional<int> between(const std::vector<Row>& before, const std::vector<Row>& after,
                                      int maxShift);
};

} // namespace orvant
