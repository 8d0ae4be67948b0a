/*
 * Keeps a short list of rectangles that covers all that was added, trading exactness for a bounded
 * size. Rectangles already covered are dropped on the way in, and once the region is whole,
 * further rectangles are ignored until it is cleared.
 */
#include "platform/capture/PixelRegion.h"

#include <algorithm>

namespace orvant::capture {

namespace {

bool contains(const PixelRect& outer, const PixelRect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.right() >= inner.right() &&
           outer.bottom() >= inner.bottom();
}

PixelRect boundingBox(const PixelRect& a, const PixelRect& b) {
    const std::int32_t x = std::min(a.x, b.x);
    const std::int32_t y = std::min(a.y, b.y);
    // Boxes {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0, 30, 15}.
    return {x, y, static_cast<std::int32_t>(std::max(a.right(), b.right()) - x),
            static_cast<std::int32_t>(std::max(a.bottom(), b.bottom()) - y)};
}

} // namespace

std::int64_t PixelRegion::area(std::int64_t frameArea) const {
    if (whole_) {
        return frameArea;
    }
    std::int64_t sum = 0;
    for (const PixelRect& rect : rects_) {
        sum += rect.area();
    }
    // Overlaps can push the sum past the frame, so it is capped.
    return std::min(sum, frameArea);
}

void PixelRegion::add(const PixelRect& rect) {
    if (whole_ || rect.isEmpty()) {
        return;
    }
    if (std::any_of(rects_.begin(), rects_.end(),
                    [&](const PixelRect& held) { return contains(held, rect); })) {
        return;
    }
    // Runs before the size check, so a large rectangle can free places in a full list.
    std::erase_if(rects_, [&](const PixelRect& held) { return contains(rect, held); });
    if (rects_.size() < maxRects) {
        rects_.push_back(rect);
        return;
    }
    // With 32 held and none swallowed, the 33rd turns the list into one box.
    PixelRect box = rect;
    for (const PixelRect& held : rects_) {
        box = boundingBox(box, held);
    }
    rects_ = {box};
}

void PixelRegion::add(const PixelRegion& other) {
    if (other.whole_) {
        whole_ = true;
        rects_.clear();
        return;
    }
    for (const PixelRect& rect : other.rects_) {
        add(rect);
    }
}

} // namespace orvant::capture
