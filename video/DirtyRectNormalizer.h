#pragma once

#include "video/Rect.h"

#include <vector>

namespace orvant {

// Turns the changed regions a capture reports (display points, often many small overlapping
// pieces) into a short list of pixel rectangles clipped to the frame, merged where merging costs
// little extra area, and aligned to the encoder's macroblock grid.
class DirtyRectNormalizer {
public:
    DirtyRectNormalizer() = delete;

    static constexpr int defaultMacroblockSize = 16;
    static constexpr double defaultCoalescingOverhead = 0.15;

    // Every rectangle returned has whole-number coordinates inside the display and a positive size.
    static std::vector<Rect> normalizeAndCoalesce(const std::vector<Rect>& rects, double scaleFactor,
                                                  int displayWidth, int displayHeight, double maxOverhead,
                                                  int macroblockSize);

    // Merges two rectangles when they overlap or their union is at most (1 + maxOverhead) times
    // their summed areas; repeats until nothing merges. Merged rectangles keep the earlier position.
    static std::vector<Rect> coalesce(std::vector<Rect> rects, double maxOverhead);

    // Grid-aligned and clipped to the display (so the last column or row may be narrower than the
    // macroblock), or the null rectangle.
    static Rect snapToMacroblockGrid(const Rect& rect, int displayWidth, int displayHeight,
                                     int macroblockSize);
};

} // namespace orvant
