#include "platform/codec/ReconstructedPicture.h"

#include <algorithm>
#include <cstring>

namespace orvant {

namespace {

constexpr int macroblockSize = ChangedMacroblocks::macroblockSize;

// One plane of the copy and of the picture: `rows` rows a macroblock high, 16 bytes a macroblock wide.
struct PlanePair {
    std::uint8_t* copy;
    int copyStride;
    const std::uint8_t* picture;
    int pictureStride;
    int rows;
};

// Compares the macroblocks [begin, end) of a row of them over a plane and takes those that differ,
// marking them in `differs`. A row of pixels is compared across the run at once, macroblock by macroblock
// only where it differs.
void takeRunIfChanged(const PlanePair& plane, int macroblockRow, int begin, int end,
                      std::vector<std::uint8_t>& differs) {
    const auto offset = static_cast<std::size_t>(begin) * macroblockSize;
    const auto bytes = static_cast<std::size_t>(end - begin) * macroblockSize;
    for (int line = 0; line < plane.rows; ++line) {
        const int row = macroblockRow * plane.rows + line;
        std::uint8_t* kept =
            plane.copy + static_cast<std::size_t>(row) * static_cast<std::size_t>(plane.copyStride) + offset;
        const std::uint8_t* now = plane.picture + static_cast<std::ptrdiff_t>(row) * plane.pictureStride +
                                  static_cast<std::ptrdiff_t>(offset);
        if (std::memcmp(kept, now, bytes) == 0) {
            continue;
        }
        for (int column = begin; column < end; ++column) {
            const auto at = static_cast<std::size_t>(column - begin) * macroblockSize;
            if (std::memcmp(kept + at, now + at, macroblockSize) != 0) {
                differs[static_cast<std::size_t>(column)] = 1;
            }
        }
        std::memcpy(kept, now, bytes);
    }
}

} // namespace

ReconstructedPicture::ReconstructedPicture(int columns, int rows)
    : columns_(columns)
    , rows_(rows)
    , width_(columns * macroblockSize)
    , luma_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows * macroblockSize))
    , chroma_(luma_.size() / 2) {}

void ReconstructedPicture::take(const View& picture) {
    const int height = rows_ * macroblockSize;
    for (int row = 0; row < height; ++row) {
        std::memcpy(luma_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_),
                    picture.luma + static_cast<std::ptrdiff_t>(row) * picture.lumaStride,
                    static_cast<std::size_t>(width_));
    }
    for (int row = 0; row < height / 2; ++row) {
        std::memcpy(chroma_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_),
                    picture.chroma + static_cast<std::ptrdiff_t>(row) * picture.chromaStride,
                    static_cast<std::size_t>(width_));
    }
    holdsPicture_ = true;
}

void ReconstructedPicture::takeChanged(const View& picture, const ChangedMacroblocks& candidates,
                                       ChangedMacroblocks& changed) {
    // Chroma: half the rows, each macroblock's eight Cb and Cr pairs the same sixteen bytes as its luma.
    const PlanePair planes[] = {
        {luma_.data(), width_, picture.luma, picture.lumaStride, macroblockSize},
        {chroma_.data(), width_, picture.chroma, picture.chromaStride, macroblockSize / 2}};
    std::vector<std::uint8_t> differs(static_cast<std::size_t>(columns_));
    for (int row = 0; row < rows_; ++row) {
        std::fill(differs.begin(), differs.end(), std::uint8_t{0});
        for (int column = 0; column < columns_;) {
            if (!candidates.isChanged(column, row)) {
                ++column;
                continue;
            }
            const int begin = column;
            while (column < columns_ && candidates.isChanged(column, row)) {
                ++column;
            }
            for (const PlanePair& plane : planes) {
                takeRunIfChanged(plane, row, begin, column, differs);
            }
        }
        for (int column = 0; column < columns_; ++column) {
            if (differs[static_cast<std::size_t>(column)] != 0) {
                changed.markChanged(column, row);
            }
        }
    }
}

} // namespace orvant
