#pragma once

#include "platform/codec/PixelRect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvant {

// Which macroblocks of a coded picture changed, as a few rectangles of its pixels.
class ChangedMacroblocks {
public:
    static constexpr int macroblockSize = 16;
    // Beyond this many rectangles a browser spends more on draw calls than on the pixels they spare.
    static constexpr std::size_t maximumRectangles = 32;

    // A picture of `columns` x `rows` macroblocks; throws std::invalid_argument when either is not positive.
    ChangedMacroblocks(int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    void markChanged(int column, int row) { changed_[index(column, row)] = 1; }
    bool isChanged(int column, int row) const { return changed_[index(column, row)] != 0; }
    // These and every macroblock next to one of them, diagonals included.
    ChangedMacroblocks withNeighbours() const;

    // Rectangles that together hold every changed macroblock, each grown by `margin` pixels on every side
    // and kept inside the macroblocks' area: the runs of changed macroblocks in each row, merged with equal
    // runs in the rows below; beyond `maximumRectangles`, the bounding box of each band of consecutive
    // rows with changes; beyond that too, the bounding box of all. Empty when nothing changed.
    std::vector<PixelRect> rectangles(int margin = 0) const;

private:
    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
    }

    int columns_;
    int rows_;
    std::vector<std::uint8_t> changed_; // bytes: far quicker to reach than packed bits
};

} // namespace orvant
