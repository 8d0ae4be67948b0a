/*
 * Pins down how dirty rectangles are prepared for encoding: scaled to pixels, cut to the display,
 * widened to the macroblock grid and merged when the union costs little extra area. The helper
 * runs the whole chain with the default overhead and block size, while the coalesce and snap tests
 * call those steps alone with explicit values. Rectangle operations are checked first, among them
 * the difference between a null rectangle and one of zero size.
 */
#include "video/DirtyRectNormalizer.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

std::vector<Rect> normalize(const std::vector<Rect>& rects, double scale, int width, int height) {
    return DirtyRectNormalizer::normalizeAndCoalesce(rects, scale, width, height,
                                                     DirtyRectNormalizer::defaultCoalescingOverhead,
                                                     DirtyRectNormalizer::defaultMacroblockSize);
}

TEST(RectTest, EdgeTouchingRectanglesDoNotIntersectAndNullIsDistinct) {
    const Rect a{0, 0, 10, 10};
    EXPECT_FALSE(a.intersects(Rect{10, 0, 10, 10}));
    EXPECT_FALSE(a.intersects(Rect{10, 10, 5, 5}));
    EXPECT_TRUE(a.intersection(Rect{10, 0, 10, 10}).isNull());
    EXPECT_EQ(a.intersection(Rect{5, 5, 10, 10}), (Rect{5, 5, 5, 5}));
    // A zero-size rectangle still has a position, so it is not null. Null stands for no rectangle
    // at all, which is why a union with it gives back the other operand.
    EXPECT_FALSE((Rect{0, 0, 0, 0}).isNull());
    EXPECT_EQ(Rect::null().unionWith(a), a);
    EXPECT_EQ(a.unionWith(Rect::null()), a);
    EXPECT_TRUE(Rect::null().integral().isNull());
    // Negative sizes are standardized, as the platform's rectangle functions do.
    EXPECT_EQ((Rect{10, 10, -4.5, -2}).integral(), (Rect{5, 8, 5, 2}));
}

TEST(DirtyRectNormalizerTest, EmptyInputOrDisplayGivesNothing) {
    EXPECT_TRUE(normalize({}, 1, 100, 100).empty());
    EXPECT_TRUE(normalize({{0, 0, 10, 10}}, 1, 0, 100).empty());
    EXPECT_TRUE(normalize({{0, 0, 10, 10}}, 1, 100, -1).empty());
}

TEST(DirtyRectNormalizerTest, NormalizesTheDocumentedExamples) {
    struct Case {
        const char* name;
        std::vector<Rect> input;
        double scale;
        int width;
        int height;
        std::vector<Rect> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first case scales to x 20.4 to 26.4 and y 10 to 16, which widens to x 16 to 32 and y 0
    // to 16. In "merged only after snapping", x 0 to 10 and 30 to 40 are 20 pixels apart, but
    // widen to 0 to 16 and 16 to 48 and then touch.
    const std::vector<Case> cases{
        {"scaled point rectangle", {{10.2, 5.0, 3.0, 3.0}}, 2, 100, 100, {{16, 0, 16, 16}}},
        {"wholly outside is dropped", {{200, 200, 10, 10}}, 1, 100, 100, {}},
        {"overhang cut at the edge", {{90, 0, 30, 10}}, 1, 100, 100, {{80, 0, 20, 16}}},
        {"last partial column keeps the display edge", {{1360, 0, 6, 10}}, 1, 1366, 768, {{1360, 0, 6, 16}}},
        {"side by side merge", {{0, 0, 16, 16}, {16, 0, 16, 16}}, 1, 100, 100, {{0, 0, 32, 16}}},
        {"merged only after snapping", {{0, 0, 10, 10}, {30, 0, 10, 10}}, 1, 100, 100, {{0, 0, 48, 16}}},
        {"scale below one counts as one", {{10, 10, 4, 4}}, 0.5, 100, 100, {{0, 0, 16, 16}}},
        {"non-finite rectangle is dropped", {{nan, 0, 4, 4}, {0, 0, 4, 4}}, 1, 100, 100, {{0, 0, 16, 16}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize(c.input, c.scale, c.width, c.height), c.expected) << c.name;
    }
}

TEST(DirtyRectNormalizerTest, CoalesceMergesAcrossPassesAndKeepsEarlierPosition) {
    // The first pass merges the first with the third; the second pass adds the second.
    const auto merged =
        DirtyRectNormalizer::coalesce({{0, 0, 10, 10}, {100, 0, 10, 10}, {10, 0, 90, 10}}, 0.15);
    // First with third: union 1000 against 1000 x 1.15, so they merge. First with second alone
    // would be 1100 against 200 x 1.15. Once the third is in, the union of 1100 meets a sum of
    // 1100 and the second joins too.
    EXPECT_EQ(merged, (std::vector<Rect>{{0, 0, 110, 10}}));

    // 400 against 200 x 1.15: kept apart; the order of the others stays.
    const std::vector<Rect> apart{{0, 0, 10, 10}, {50, 50, 5, 5}, {30, 0, 10, 10}};
    EXPECT_EQ(DirtyRectNormalizer::coalesce(apart, 0.15), apart);
    // Overhead 0: only overlapping or gap-free neighbours merge; corner touching does not.
    EXPECT_EQ(DirtyRectNormalizer::coalesce({{0, 0, 10, 10}, {10, 10, 10, 10}}, 0).size(), 2u);
    // The union of 225 is larger than the summed 200, so an overlap is enough to merge even where
    // the area limit at overhead 0 is exceeded.
    EXPECT_EQ(DirtyRectNormalizer::coalesce({{0, 0, 10, 10}, {5, 5, 10, 10}}, 0),
              (std::vector<Rect>{{0, 0, 15, 15}}));
}

TEST(DirtyRectNormalizerTest, SnapToGridClipsOrGivesNull) {
    // x 20 to 27 widens to 16 to 32. The bottom edge 10 + 6 = 16 already lies on the grid and must
    // not pull in another block row.
    EXPECT_EQ(DirtyRectNormalizer::snapToMacroblockGrid({20, 10, 7, 6}, 100, 100, 16), (Rect{16, 0, 16, 16}));
    EXPECT_TRUE(DirtyRectNormalizer::snapToMacroblockGrid(Rect::null(), 100, 100, 16).isNull());
    EXPECT_TRUE(DirtyRectNormalizer::snapToMacroblockGrid({5, 5, 0, 10}, 100, 100, 16).isNull());
    EXPECT_TRUE(DirtyRectNormalizer::snapToMacroblockGrid({120, 0, 10, 10}, 100, 100, 16).isNull());
}

} // namespace
} // namespace orvant
