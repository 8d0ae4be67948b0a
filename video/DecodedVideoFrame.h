#pragma once

#include "platform/codec/MediaTime.h"
#include "platform/codec/PixelBuffer.h"

namespace orvant {

struct DecodedVideoFrame {
    PixelBuffer pixelBuffer; // NV12, video range
    MediaTime presentationTimeStamp;
    MediaTime duration;
    double decodeLatencyMilliseconds = 0; // submission to output, monotonic clock
};

} // namespace orvant
