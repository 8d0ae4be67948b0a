#pragma once

#include "protocol/Bytes.h"

#include <cstdint>

namespace orvant {

// One piece of captured sound as browser sessions send it: interleaved left, right signed 16-bit samples
// in little-endian order, 4 bytes a frame, `numFrames` of them.
struct AudioChunk {
    std::uint32_t sampleRate = 48000; // frames a second
    std::uint8_t channels = 2;
    std::uint16_t numFrames = 0;
    std::uint64_t presentationTimeMicroseconds = 0;
    Bytes pcmData;

    friend bool operator==(const AudioChunk&, const AudioChunk&) = default;
};

} // namespace orvant
