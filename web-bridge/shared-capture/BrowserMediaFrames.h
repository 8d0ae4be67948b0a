#pragma once

#include "platform/codec/PixelRect.h"
#include "protocol/Bytes.h"
#include "protocol/SessionOffer.h"
#include "server-core/capture/CapturePipeline.h"
#include "video/H264CodecConfiguration.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The binary frames the host sends a browser, each one WebSocket message; integers big-endian.
namespace orvant::BrowserMediaFrames {

inline constexpr std::uint8_t configurationTag = 0x01;
inline constexpr std::uint8_t accessUnitTag = 0x02;
inline constexpr std::uint8_t audioTag = 0x03;
// Without changed rectangles; with them, a u16 count and four u16 a rectangle follow.
inline constexpr std::size_t accessUnitHeadLength = 14;
inline constexpr std::uint8_t keyFrameFlag = 0x01;
inline constexpr std::uint8_t changedRectsFlag = 0x02;
inline constexpr std::size_t audioHeadLength = 16;

// Tag, SPS, PPS (each after its u16 length), the offer's pixel width and height (u16), the "avcC" record
// after its u16 length (0 without one). None when a part does not fit its 16-bit field.
std::optional<Bytes> configurationFrame(const H264CodecConfiguration& configuration, const SessionOffer& offer);
// Tag, flags, u64 presentation time and u32 duration in microseconds, then the access unit unchanged. A delta
// picture's changed rectangles (pixels of the coded picture; outside them it equals the picture decoded before
// it) come between the two, after the flag that says so: a u16 count, then x, y, width and height as u16 each.
// None on a key frame, nor when they do not fit those fields: the browser then draws the whole picture.
Bytes accessUnitFrame(bool isKeyFrame, std::uint64_t ptsMicros, std::uint32_t durationMicros,
                      const std::optional<std::vector<PixelRect>>& changedRects, ByteView accessUnit);
// Tag, channels, u32 sample rate, u16 frames, u64 presentation time in microseconds, then the samples.
Bytes audioFrame(const AudioChunk& chunk);

// A frame's duration: the encoder's, when it is finite and positive, else one frame at `framesPerSecond`.
std::uint32_t durationMicros(double durationSeconds, std::uint16_t framesPerSecond);

// The key flag and presentation time of an access-unit frame, for log lines.
std::uint64_t accessUnitPtsMicros(ByteView frame);

} // namespace orvant::BrowserMediaFrames

namespace orvant {

// Presentation times of one capture start, in microseconds since its first presentation time.
class PtsClock {
public:
    std::uint64_t relativeMicros(double seconds);

private:
    std::mutex lock_; // guards firstPtsSeconds_
    std::optional<double> firstPtsSeconds_;
};

} // namespace orvant
