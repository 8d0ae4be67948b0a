#pragma once

#include "video/Rect.h"
#include "video/TileCategory.h"

#include <cstdint>

namespace orvant {

struct TileInfo {
    int x = 0; // column
    int y = 0; // row
    Rect rect; // in frame pixels
    TileCategory category = TileCategory::staticContent;
    std::uint8_t updateCount = 0; // remembered frames (this one included) in which the tile was dirty
    float edgeScore = 0;          // 0 when the edge pass did not run
    std::int8_t suggestedDeltaQP = 0;

    bool operator==(const TileInfo&) const = default;
};

} // namespace orvant
