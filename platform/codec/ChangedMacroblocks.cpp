/*
 * Turns a grid of per-macroblock change flags into a short list of pixel rectangles. Flags are set
 * one by one, can be widened into a second grid, and are then scanned row by row, joining equal
 * runs vertically. Coarser bands are gathered in the same scan, ready for when the exact list
 * grows too long. Coordinates stay in macroblocks, with right and bottom exclusive, until the last
 * loop converts them to pixels.
 */
#include "platform/codec/ChangedMacroblocks.h"

#include <algorithm>
#include <stdexcept>

namespace orvant {

namespace {

// Macroblocks [left, right) x [top, bottom).
struct Block {
    int left;
    int right;
    int top;
    int bottom;
};

Block hull(const Block& a, const Block& b) {
    return {std::min(a.left, b.left), std::max(a.right, b.right), std::min(a.top, b.top),
            std::max(a.bottom, b.bottom)};
}

} // namespace

ChangedMacroblocks::ChangedMacroblocks(int columns, int rows)
    : columns_(columns)
    , rows_(rows) {
    if (columns <= 0 || rows <= 0) {
        throw std::invalid_argument("a picture needs at least one macroblock");
    }
    // Widened before multiplying, so the product is not computed in int.
    changed_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
}

// Marks go into a separate grid: marking in place would let the scan meet its own new marks and
// spread the change further.
ChangedMacroblocks ChangedMacroblocks::withNeighbours() const {
    ChangedMacroblocks grown(columns_, rows_);
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < columns_; ++column) {
            if (!isChanged(column, row)) {
                continue;
            }
            // Clamped because the index is not range-checked: column -1 would land on the last
            // macroblock of the row above.
            for (int near = std::max(0, row - 1); near <= std::min(rows_ - 1, row + 1); ++near) {
                for (int beside = std::max(0, column - 1); beside <= std::min(columns_ - 1, column + 1); ++beside) {
                    grown.markChanged(beside, near);
                }
            }
        }
    }
    return grown;
}

std::vector<PixelRect> ChangedMacroblocks::rectangles(int margin) const {
    std::vector<Block> blocks; // closed: no equal run in the row below
    std::vector<Block> open;   // ending at the row before, ordered by column
    std::vector<Block> bands;
    for (int row = 0; row < rows_; ++row) {
        std::vector<Block> continued;
        std::size_t candidate = 0;
        bool rowChanged = false;
        for (int column = 0; column < columns_;) {
            if (!isChanged(column, row)) {
                ++column;
                continue;
            }
            const int left = column;
            while (column < columns_ && isChanged(column, row)) {
                ++column;
            }
            const Block run{left, column, row, row + 1};
            // A band is extended by a further run in this row or by the first run below a changed
            // row. Runs at columns 0-1 and 5-6 of row 3, then column 8 of row 4, give one band:
            // columns [0, 9), rows [3, 5).
            if (rowChanged || (!bands.empty() && bands.back().bottom == row)) {
                bands.back() = hull(bands.back(), run);
            } else {
                bands.push_back(run);
            }
            rowChanged = true;
            // Both lists are ordered by left edge, so an open block starting before this run can
            // match no later run either.
            while (candidate < open.size() && open[candidate].left < left) {
                blocks.push_back(open[candidate++]);
            }
            // Both edges must agree. With the same left but another right, the block stays at the
            // candidate position and is closed by a later run or at the end of the row.
            if (candidate < open.size() && open[candidate].left == left && open[candidate].right == column) {
                Block grown = open[candidate++];
                grown.bottom = row + 1;
                continued.push_back(grown);
            } else {
                continued.push_back(run);
            }
        }
        // Whatever this row did not continue is closed; an unchanged row closes every open block.
        blocks.insert(blocks.end(), open.begin() + static_cast<std::ptrdiff_t>(candidate), open.end());
        open = std::move(continued);
    }
    blocks.insert(blocks.end(), open.begin(), open.end());

    if (blocks.size() > maximumRectangles) {
        blocks = bands;
    }
    // Bands are separated by unchanged rows, so exceeding 32 of them takes at least 65 rows.
    if (blocks.size() > maximumRectangles) {
        Block all = blocks.front();
        for (const Block& block : blocks) {
            all = hull(all, block);
        }
        blocks = {all};
    }
    const int width = columns_ * macroblockSize;
    const int height = rows_ * macroblockSize;
    std::vector<PixelRect> rects;
    rects.reserve(blocks.size());
    for (const Block& block : blocks) {
        // Columns [2, 4) with margin 3 become pixels 29 to 67, width 38; at column 0 the left edge
        // stays 0. Grown rectangles may overlap.
        const int left = std::max(0, block.left * macroblockSize - margin);
        const int top = std::max(0, block.top * macroblockSize - margin);
        const int right = std::min(width, block.right * macroblockSize + margin);
        const int bottom = std::min(height, block.bottom * macroblockSize + margin);
        rects.push_back({left, top, right - left, bottom - top});
    }
    return rects;
}

} // namespace orvant
