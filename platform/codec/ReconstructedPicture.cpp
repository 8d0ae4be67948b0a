#include "platform/codec/ReconstructedPicture.h"

#include <cstring>

namespace orvant {

namespace {

constexpr int macroblockSize = ChangedMacroblocks::macroblockSize;

// `rows` rows of `bytes` from `offset` (a column's byte) of each row; true when any differed, which are
// then copied.
bool takeRowsIfChanged(std::uint8_t* copy, int copyStride, const std::uint8_t* picture, int pictureStride,
                       int firstRow, int rows, int offset, int bytes) {
    bool changed = false;
    for (int row = firstRow; row < firstRow + rows; ++row) {
        std::uint8_t* kept = copy + static_cast<std::size_t>(row) * static_cast<std::size_t>(copyStride) + offset;
        const std::uint8_t* now =
            picture + static_cast<std::ptrdiff_t>(row) * pictureStride + static_cast<std::ptrdiff_t>(offset);
        if (std::memcmp(kept, now, static_cast<std::size_t>(bytes)) != 0) {
            std::memcpy(kept, now, static_cast<std::size_t>(bytes));
            changed = true;
        }
    }
    return changed;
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

bool ReconstructedPicture::takeIfChanged(const View& picture, int column, int row) {
    const int offset = column * macroblockSize;
    const bool luma = takeRowsIfChanged(luma_.data(), width_, picture.luma, picture.lumaStride, row * macroblockSize,
                                        macroblockSize, offset, macroblockSize);
    // Eight chroma rows of eight Cb and Cr pairs: the same sixteen bytes of each row.
    const bool chroma = takeRowsIfChanged(chroma_.data(), width_, picture.chroma, picture.chromaStride,
                                          row * macroblockSize / 2, macroblockSize / 2, offset, macroblockSize);
    return luma || chroma;
}

void ReconstructedPicture::takeChanged(const View& picture, const ChangedMacroblocks& candidates,
                                       ChangedMacroblocks& changed) {
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < columns_; ++column) {
            if (candidates.isChanged(column, row) && takeIfChanged(picture, column, row)) {
                changed.markChanged(column, row);
            }
        }
    }
}

} // namespace orvant
