#pragma once

#include "platform/codec/PixelBuffer.h"

#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace orvant {

// BGRA frames of any size to I420 at a fixed size with the BT.709 limited-range matrix. A frame of
// another size is scaled, not padded, so positions keep their relative place. Row slices run on
// `threads` threads.
class FrameConverter {
public:
    FrameConverter(int width, int height, int threads);
    ~FrameConverter();

    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // False when the frame is not BGRA, is empty or cannot be converted. The planes stay valid
    // until the next call.
    bool convert(const PixelBuffer& source);

    std::uint8_t* plane(int index) const;
    int stride(int index) const;

private:
    bool prepareContext(int sourceWidth, int sourceHeight);
    void releaseContext();

    const int width_;
    const int height_;
    const int threads_;
    SwsContext* context_ = nullptr;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    AVFrame* destination_ = nullptr;
};

} // namespace orvant
