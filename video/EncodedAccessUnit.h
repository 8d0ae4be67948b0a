#pragma once

#include "platform/codec/MediaTime.h"
#include "platform/codec/PixelRect.h"
#include "video/H264CodecConfiguration.h"
#include "video/Rect.h"

#include <optional>
#include <vector>

namespace orvant {

// One encoded frame.
struct EncodedAccessUnit {
    // The frame's NAL units, each preceded by a big-endian length of the configuration's
    // nalUnitHeaderLength bytes (4 from this host's encoder).
    Bytes bytes;
    MediaTime presentationTimeStamp;
    MediaTime duration;
    bool isKeyFrame = false;
    double encodeLatencyMilliseconds = 0; // submission to output, monotonic clock
    // Only on key frames whose configuration could be read.
    std::optional<H264CodecConfiguration> codecConfiguration;
    // Carried through from the submission.
    std::optional<std::vector<Rect>> dirtyRects;
    // Where this picture's decoded pixels may differ from the picture decoded just before it, in pixels of
    // the coded picture (not display points; may reach past the visible size by up to a macroblock); none
    // when the encoder does not know, and never on key frames.
    std::optional<std::vector<PixelRect>> codedChangedRects;
};

} // namespace orvant
