#pragma once

#include "video/TileInfo.h"

#include <vector>

namespace orvant {

// The per-frame tile report; it travels with the frame to its consumers and steers no encoder
// setting.
struct TileClassificationReport {
    std::vector<TileInfo> tiles; // row by row from the top, left to right within a row
    int textTileCount = 0;
    int videoTileCount = 0;
    int staticTileCount = 0;
    int dirtyRectCount = 0;
    double executionTimeMilliseconds = 0;

    bool operator==(const TileClassificationReport&) const = default;
};

} // namespace orvant
