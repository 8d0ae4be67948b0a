/*
 * Holds one validated stream offer. The fields are private and have no setters, so values that
 * passed the constructor change only when the whole object is assigned; encodeTLV and decodeTLV
 * carry them over the wire.
 */
#pragma once

#include "protocol/Bytes.h"
#include "protocol/VideoCodec.h"

namespace orvant {

// What the host will stream: picture size in pixels and points, scale, frame rate, codec and bitrate.
class SessionOffer {
public:
    // Raises invalidValue("invalid session offer") for any broken rule.
    SessionOffer(std::uint32_t pixelWidth, std::uint32_t pixelHeight, std::uint32_t logicalWidth,
                 std::uint32_t logicalHeight, std::uint16_t scaleFactor, std::uint16_t framesPerSecond,
                 VideoCodec codec, std::uint32_t bitrateKbps);

    std::uint32_t pixelWidth() const noexcept { return pixelWidth_; }
    std::uint32_t pixelHeight() const noexcept { return pixelHeight_; }
    std::uint32_t logicalWidth() const noexcept { return logicalWidth_; }
    std::uint32_t logicalHeight() const noexcept { return logicalHeight_; }
    std::uint16_t scaleFactor() const noexcept { return scaleFactor_; }
    std::uint16_t framesPerSecond() const noexcept { return framesPerSecond_; }
    VideoCodec codec() const noexcept { return codec_; }
    std::uint32_t bitrateKbps() const noexcept { return bitrateKbps_; }

    Bytes encodeTLV() const;
    // Every field is required and none has a default. Raises for a malformed body, an unknown
    // codec or values the constructor refuses.
    static SessionOffer decodeTLV(ByteView body);

    friend bool operator==(const SessionOffer&, const SessionOffer&) = default;

private:
    std::uint32_t pixelWidth_;
    std::uint32_t pixelHeight_;
    std::uint32_t logicalWidth_;
    std::uint32_t logicalHeight_;
    // 1 or 2; the pixel sizes are exactly the logical sizes times this factor.
    std::uint16_t scaleFactor_;
    // 1 to 60.
    std::uint16_t framesPerSecond_;
    VideoCodec codec_;
    // Not 0; no upper limit is checked.
    std::uint32_t bitrateKbps_;
};

} // namespace orvant
