/*
 * Scales reported rectangles to pixels and reduces them to a shorter list aligned to the
 * macroblock grid. normalizeAndCoalesce runs the whole path: scale, clip, coalesce with the
 * caller's allowance, snap, then coalesce again with none. Clipping comes before merging, so areas
 * outside the display never influence which rectangles are joined. The functions share no state.
 */
#include "video/DirtyRectNormalizer.h"

#include <algorithm>
#include <cmath>

namespace orvant {

std::vector<Rect> DirtyRectNormalizer::normalizeAndCoalesce(const std::vector<Rect>& rects,
                                                            double scaleFactor, int displayWidth,
                                                            int displayHeight, double maxOverhead,
                                                            int macroblockSize) {
    if (displayWidth <= 0 || displayHeight <= 0 || rects.empty()) {
        return {};
    }
    // A factor below 1, or one that is not a number, counts as 1.
    const double scale = scaleFactor >= 1 ? scaleFactor : 1;
    const Rect display{0, 0, static_cast<double>(displayWidth), static_cast<double>(displayHeight)};
    std::vector<Rect> kept;
    for (const Rect& rect : rects) {
        const Rect scaled{rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
        // Non-finite coordinates cannot be mapped onto pixels; such a report is dropped.
        if (!std::isfinite(scaled.x) || !std::isfinite(scaled.y) || !std::isfinite(scaled.width) ||
            !std::isfinite(scaled.height)) {
            continue;
        }
        const Rect clipped = scaled.integral().intersection(display);
        if (!clipped.isNull() && clipped.width > 0 && clipped.height > 0) {
            kept.push_back(clipped);
        }
    }
    if (kept.empty()) {
        return {};
    }
    std::vector<Rect> snapped;
    for (const Rect& rect : coalesce(std::move(kept), maxOverhead)) {
        const Rect aligned = snapToMacroblockGrid(rect, displayWidth, displayHeight, macroblockSize);
        if (!aligned.isNull()) {
            snapped.push_back(aligned);
        }
    }
    // Snapping grows rectangles outward, so separate ones may now touch or overlap. With no
    // allowance, two 16 x 16 blocks side by side still merge, because their union of 512 equals
    // their summed areas.
    return coalesce(std::move(snapped), 0);
}

std::vector<Rect> DirtyRectNormalizer::coalesce(std::vector<Rect> rects, double maxOverhead) {
    if (rects.size() < 2) {
        return rects;
    }
    const double factor = 1 + maxOverhead;
    bool merged = true;
    // A grown rectangle may reach one that was passed over earlier, hence another round after a
    // merge. Each merge removes an entry, so the loop ends.
    while (merged) {
        merged = false;
        for (std::size_t a = 0; a < rects.size(); ++a) {
            std::size_t i = a + 1;
            while (i < rects.size()) {
                const Rect joined = rects[a].unionWith(rects[i]);
                const double summed = rects[a].standardized().area() + rects[i].standardized().area();
                // With an allowance of 0.15, two 10 x 10 squares 2 apart merge, since 200 x 1.15 =
                // 230 covers the union of 220; 4 apart, the union is 240 and they stay separate.
                if (rects[a].intersects(rects[i]) || (summed > 0 && summed * factor >= joined.area())) {
                    rects[a] = joined;
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
                    merged = true;
                } else {
                    // An erase moves the next rectangle to index i, so i advances only without a
                    // merge.
                    ++i;
                }
            }
        }
    }
    return rects;
}

Rect DirtyRectNormalizer::snapToMacroblockGrid(const Rect& rect, int displayWidth, int displayHeight,
                                               int macroblockSize) {
    if (rect.isNull() || !(rect.standardized().width > 0) || !(rect.standardized().height > 0)) {
        return Rect::null();
    }
    const double m = macroblockSize;
    const double left = std::max(0.0, std::floor(rect.minX() / m) * m);
    const double top = std::max(0.0, std::floor(rect.minY() / m) * m);
    const double right = std::min(std::ceil(rect.maxX() / m) * m, static_cast<double>(displayWidth));
    // With 16-pixel blocks and 1080 rows, a lower edge at 1075 goes out to 1088 and is cut back to
    // 1080.
    const double bottom = std::min(std::ceil(rect.maxY() / m) * m, static_cast<double>(displayHeight));
    if (right - left > 0 && bottom - top > 0) {
        return Rect{left, top, right - left, bottom - top};
    }
    return Rect::null();
}

} // namespace orvant
