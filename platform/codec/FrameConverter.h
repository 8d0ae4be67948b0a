#pragma once

#include "platform/codec/ParallelBands.h"
#include "platform/codec/PixelBuffer.h"
#include "platform/codec/PixelRect.h"

#include <cstdint>
#include <vector>

namespace orvant {

// BGRA frames of any size to I420 at a fixed even size with the BT.709 limited-range matrix. A
// frame of another size is scaled bilinearly, not padded, so positions keep their relative place.
// The picture is kept between calls, so a frame that changed in a few places is converted only
// there. Row bands run on `threads` threads, the calling one and persistent workers.
class FrameConverter {
public:
    // `baseline` forces the portable row loops, which give the same bytes as the vector ones.
    enum class Instructions { best, baseline };

    FrameConverter(int width, int height, int threads, Instructions instructions = Instructions::best);

    // Converts the whole frame. False when the frame is not BGRA or is empty. The planes stay valid
    // until the next call.
    bool convert(const PixelBuffer& source);
    // Converts only the output pixels that sample `changed` (source pixels); the rest stays as the
    // previous call left it, which must have converted the frame this one differs from in `changed`
    // alone. The first frame, and one of another size than the previous, is converted whole.
    bool convert(const PixelBuffer& source, const std::vector<PixelRect>& changed);

    std::uint8_t* plane(int index) { return planes_[static_cast<std::size_t>(index)].data(); }
    int stride(int index) const { return index == 0 ? width_ : width_ / 2; }

    // Source position of each output column or row: the two neighbours and the weight of the
    // second in 1/128 (0 when the position falls on the first).
    struct Tap {
        int first;
        int second;
        int weight;
    };
    static constexpr int tapScale = 128;
    static std::vector<Tap> taps(int sourceSize, int outputSize);

    // A block of row pairs [pairBegin, pairEnd) between the even output columns [columnBegin, columnEnd).
    struct Span {
        int pairBegin;
        int pairEnd;
        int columnBegin;
        int columnEnd;
    };
    // The output row pairs and columns that sample `changed`, merged into few spans.
    std::vector<Span> spansSampling(const std::vector<PixelRect>& changed) const;
    // What the last successful call wrote: one span of the whole picture after a whole conversion.
    const std::vector<Span>& convertedSpans() const { return convertedSpans_; }

private:
    bool prepare(const PixelBuffer& source);
    void convertSpans(const PixelBuffer& source, const std::vector<Span>& spans);

    const int width_;
    const int height_;
    const bool vectorLoops_;
    ParallelBands bands_;
    std::vector<std::uint8_t> planes_[3];
    bool hasPicture_ = false;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    std::vector<Tap> columnTaps_;
    std::vector<Tap> rowTaps_;
    std::vector<Span> convertedSpans_;
};

} // namespace orvant
