/*
 * Draws small maps of macroblocks as text, marks them in a ChangedMacroblocks and checks the pixel
 * rectangles that come back, 16 pixels to a macroblock. Each case goes through drawn() and
 * rectangles(margin), then has its count held against maximumRectangles and its list against the
 * expected one. A last loop asks that each marked macroblock lies in a rectangle, so merging may
 * add area but not lose a change. Growth by neighbours and the refusal of a zero width come at the
 * end.
 */
#include "platform/codec/ChangedMacroblocks.h"

#include <gtest/gtest.h>

#include <string>

namespace orvant {
namespace {

// A picture drawn row by row: 'x' a changed macroblock.
ChangedMacroblocks drawn(const std::vector<std::string>& rows) {
    // The first row sets the width, so at least one row is needed and none may be longer than it.
    ChangedMacroblocks changed(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            if (rows[row][column] == 'x') {
                changed.markChanged(static_cast<int>(column), static_cast<int>(row));
            }
        }
    }
    return changed;
}

TEST(ChangedMacroblocks, RunsMergeWithEqualRunsBelowAndFewerLargerRectanglesPastTheBound) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int margin;
        std::vector<PixelRect> expected; // empty: only checked to cover every changed macroblock
    };
    // Each run is one macroblock with no equal run below it, so 16 rows of 8 runs would give 128
    // rectangles.
    std::vector<std::string> checkerboard;
    for (int row = 0; row < 16; ++row) {
        checkerboard.push_back(row % 2 == 0 ? "x.x.x.x.x.x.x.x." : ".x.x.x.x.x.x.x.x");
    }
    // Marks 35 rows of 20 lone macroblocks, with a blank row between them. The last mark is at
    // column 76, row 68, which makes the box 77 by 69 macroblocks.
    std::vector<std::string> separateBands(70, std::string(80, '.'));
    for (std::size_t row = 0; row < separateBands.size(); row += 2) {
        for (std::size_t column = 0; column < 80; column += 4) {
            separateBands[row][column] = 'x';
        }
    }
    // With margin 3, the macroblock at 48,16 starts at 45,13 and stops at the picture's edge,
    // 64,32: 19 pixels each way instead of 22.
    const std::vector<Case> cases{
        {"nothing", {"....", "...."}, 0, {}},
        {"a block", {"....", ".xx.", ".xx.", "...."}, 0, {{16, 16, 32, 32}}},
        {"an L", {"x...", "x...", "xxx."}, 0, {{0, 0, 16, 32}, {0, 32, 48, 16}}},
        {"two runs in a row", {"xx.x", "xx.x"}, 0, {{0, 0, 32, 32}, {48, 0, 16, 32}}},
        {"grown and kept inside", {"x...", "...x"}, 3, {{0, 0, 19, 19}, {45, 13, 19, 19}}},
        {"checkerboard: one band", checkerboard, 0, {{0, 0, 256, 256}}},
        {"beyond the bands too: the bounding box", separateBands, 0, {{0, 0, 16 * 77, 16 * 69}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChangedMacroblocks changed = drawn(c.rows);
        const std::vector<PixelRect> rects = changed.rectangles(c.margin);
        EXPECT_LE(rects.size(), ChangedMacroblocks::maximumRectangles);
        // An empty list usually means no comparison, so the case where empty is the answer is
        // picked by name.
        if (!c.expected.empty() || std::string(c.name) == "nothing") {
            EXPECT_EQ(rects, c.expected);
        }
        for (std::size_t row = 0; row < c.rows.size(); ++row) {
            for (std::size_t column = 0; column < c.rows[row].size(); ++column) {
                if (c.rows[row][column] != 'x') {
                    continue;
                }
                const auto x = static_cast<std::int32_t>(column * 16);
                const auto y = static_cast<std::int32_t>(row * 16);
                // One rectangle must hold the whole 16 x 16 square; two that share it do not
                // count.
                EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [x, y](const PixelRect& rect) {
                    return rect.x <= x && rect.y <= y && rect.right() >= x + 16 && rect.bottom() >= y + 16;
                })) << "macroblock " << column << "," << row;
            }
        }
    }
    // The neighbours of a macroblock, diagonals included, and none past the picture's edge.
    EXPECT_EQ(drawn({".....", "..x..", ".....", "....."}).withNeighbours().rectangles(),
              (std::vector<PixelRect>{{16, 0, 48, 48}}));
    // Column -1 and row -1 do not exist, so the corner grows to 2 x 2 macroblocks.
    EXPECT_EQ(drawn({"x..", "...", "..."}).withNeighbours().rectangles(), (std::vector<PixelRect>{{0, 0, 32, 32}}));
    EXPECT_THROW(ChangedMacroblocks(0, 1), std::invalid_argument);
}

} // namespace
} // namespace orvant
