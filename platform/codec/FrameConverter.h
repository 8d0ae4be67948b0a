#pragma once

#include "platform/codec/PixelBuffer.h"

#include <cstdint>
#include <vector>

namespace orvant {

// BGRA frames of any size to I420 at a fixed even size with the BT.709 limited-range matrix. A
// frame of another size is scaled bilinearly, not padded, so positions keep their relative place.
// Row bands run on `threads` threads.
class FrameConverter {
public:
    FrameConverter(int width, int height, int threads);

    // False when the frame is not BGRA or is empty. The planes stay valid until the next call.
    bool convert(const PixelBuffer& source);

    std::uint8_t* plane(int index) { return planes_[static_cast<std::size_t>(index)].data(); }
    int stride(int index) const { return index == 0 ? width_ : width_ / 2; }

    // Source position of each output column or row: the two neighbours and the weight of the
    // second in 1/256.
    struct Tap {
        int first;
        int second;
        int weight;
    };
    static std::vector<Tap> taps(int sourceSize, int outputSize);

private:
    const int width_;
    const int height_;
    const unsigned threads_;
    std::vector<std::uint8_t> planes_[3];
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    std::vector<Tap> columnTaps_;
    std::vector<Tap> rowTaps_;
};

} // namespace orvant
