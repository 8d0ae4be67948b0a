#pragma once

#include "platform/codec/PixelRect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvant::capture {

// A set of changed pixels, kept as a few rectangles that cover it (never less than it): past a handful
// they collapse into their bounding box, and the whole frame is a state of its own.
class PixelRegion {
public:
    static constexpr std::size_t maxRects = 32;

    static PixelRegion whole() {
        PixelRegion region;
        region.whole_ = true;
        return region;
    }

    bool isWhole() const { return whole_; }
    bool isEmpty() const { return !whole_ && rects_.empty(); }
    const std::vector<PixelRect>& rects() const { return rects_; }
    // The pixels covered, counting overlaps twice; a whole region counts `frameArea`.
    std::int64_t area(std::int64_t frameArea) const;

    void add(const PixelRect& rect);
    void add(const PixelRegion& other);
    void clear() {
        whole_ = false;
        rects_.clear();
    }

private:
    bool whole_ = false;
    std::vector<PixelRect> rects_;
};

} // namespace orvant::capture
