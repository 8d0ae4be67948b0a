/*
 * Checks two pieces of capture arithmetic on plain memory, with no display involved: how a region
 * of changed rectangles stays small, and how a cursor image is blended into a frame. The region
 * test goes from exact rectangles through a single bounding box to the whole-picture state, which
 * absorbs further additions until it is cleared. The cursor test compares both the returned
 * rectangle and the bytes written.
 */
#include "platform/capture/CursorOverlay.h"
#include "platform/capture/PixelRegion.h"

#include <gtest/gtest.h>

namespace orvant::capture {
namespace {

TEST(PixelRegionTest, CoversWhatWasAddedWithFewRectangles) {
    PixelRegion region;
    region.add(PixelRect{10, 10, 6, 13});
    region.add(PixelRect{12, 12, 2, 2}); // inside the first
    region.add(PixelRect{0, 0, 0, 5});   // empty
    EXPECT_EQ(region.rects(), (std::vector<PixelRect>{{10, 10, 6, 13}}));
    region.add(PixelRect{0, 0, 100, 100}); // swallows the first
    EXPECT_EQ(region.rects(), (std::vector<PixelRect>{{0, 0, 100, 100}}));

    PixelRegion many;
    // One rectangle more than the limit, each 4 wide at steps of 10, so no two touch and only the
    // limit can merge them.
    for (int i = 0; i < static_cast<int>(PixelRegion::maxRects) + 1; ++i) {
        many.add(PixelRect{i * 10, 5, 4, 4});
    }
    const PixelRect box{0, 5, static_cast<int>(PixelRegion::maxRects) * 10 + 4, 4};
    EXPECT_EQ(many.rects(), std::vector<PixelRect>{box});

    PixelRegion whole = PixelRegion::whole();
    whole.add(PixelRect{1, 1, 1, 1});
    EXPECT_TRUE(whole.isWhole());
    // A whole region has no size of its own: its area is the number passed in.
    EXPECT_EQ(whole.area(1000), 1000);
    region.add(whole);
    EXPECT_TRUE(region.isWhole());
    region.clear();
    EXPECT_TRUE(region.isEmpty());
}

TEST(CursorOverlayTest, BlendsPremultipliedPixelsAndClipsToTheFrame) {
    constexpr int width = 4;
    constexpr int height = 3;
    std::vector<std::uint8_t> frame(width * height * 4, 200); // grey, alpha 200
    CursorOverlay cursor;
    cursor.x = 2;
    cursor.y = 1;
    cursor.width = 3; // one column hangs off the right edge
    cursor.height = 1;
    // Opaque red, half-transparent premultiplied white, transparent.
    cursor.pixels = {0xffff0000u, 0x80808080u, 0x00000000u};
    const PixelRect drawn = drawCursor(cursor, frame.data(), width * 4, width, height);
    EXPECT_EQ(drawn, (PixelRect{2, 1, 2, 1}));
    const std::uint8_t* red = frame.data() + (1 * width + 2) * 4;
    // Bytes lie in the order blue, green, red, alpha, so 0xffff0000 reads back as 0, 0, 255, 255.
    EXPECT_EQ((std::vector<int>{red[0], red[1], red[2], red[3]}), (std::vector<int>{0, 0, 255, 255}));
    const std::uint8_t* mixed = frame.data() + (1 * width + 3) * 4;
    // 128 + 200 x (255 - 128) / 255 = 228
    EXPECT_EQ((std::vector<int>{mixed[0], mixed[1], mixed[2]}), (std::vector<int>{228, 228, 228}));
    EXPECT_EQ(frame[(0 * width + 2) * 4], 200); // the row above is untouched

    // Columns -10 to -8 all lie left of the frame, so nothing is drawn.
    cursor.x = -10;
    EXPECT_TRUE(drawCursor(cursor, frame.data(), width * 4, width, height).isEmpty());
}

} // namespace
} // namespace orvant::capture
