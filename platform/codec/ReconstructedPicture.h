#pragma once

#include "platform/codec/ChangedMacroblocks.h"

#include <cstdint>
#include <vector>

namespace orvant {

// A copy of the picture a decoder shows (luma, then interleaved Cb and Cr at half size), whole macroblocks,
// kept to tell which macroblocks of the next picture really changed.
class ReconstructedPicture {
public:
    struct View {
        const std::uint8_t* luma;
        int lumaStride;
        const std::uint8_t* chroma;
        int chromaStride;
    };

    // Of `columns` x `rows` macroblocks; holds no picture yet.
    ReconstructedPicture(int columns, int rows);

    bool holdsPicture() const { return holdsPicture_; }
    void forget() { holdsPicture_ = false; }
    // Takes all of `picture`.
    void take(const View& picture);
    // Marks in `changed` each of the `candidates` whose pixels in `picture` differ from the copy, and takes
    // those; the copy must hold the picture before, equal to `picture` outside the candidates.
    void takeChanged(const View& picture, const ChangedMacroblocks& candidates, ChangedMacroblocks& changed);

private:
    int columns_;
    int rows_;
    int width_;
    std::vector<std::uint8_t> luma_;
    std::vector<std::uint8_t> chroma_;
    bool holdsPicture_ = false;
};

} // namespace orvant
