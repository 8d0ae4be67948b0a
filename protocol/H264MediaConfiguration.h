#pragma once

#include "protocol/Bytes.h"
#include "protocol/MediaPacket.h"

namespace orvant {

// The decoder configuration sent before the first access unit: picture size, NAL length-prefix size and
// one SPS and one PPS (without start codes). Payload: codec 1, prefix size, reserved 0, width, height,
// SPS length, PPS length, SPS, PPS.
class H264MediaConfiguration {
public:
    static constexpr std::size_t maximumParameterSetBytes = 65'535;

    // Raises invalidValue("invalid H.264 media configuration") for any broken rule.
    H264MediaConfiguration(std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                           std::uint8_t nalUnitHeaderLength, Bytes sequenceParameterSet,
                           Bytes pictureParameterSet);

    std::uint32_t pixelWidth() const noexcept { return pixelWidth_; }
    std::uint32_t pixelHeight() const noexcept { return pixelHeight_; }
    std::uint8_t nalUnitHeaderLength() const noexcept { return nalUnitHeaderLength_; }
    const Bytes& sequenceParameterSet() const noexcept { return sequenceParameterSet_; }
    const Bytes& pictureParameterSet() const noexcept { return pictureParameterSet_; }

    Bytes encode() const;
    static H264MediaConfiguration decode(ByteView payload);
    // A codecConfiguration packet carrying encode(), at time 0 with no flags.
    MediaPacket packet(std::uint32_t streamID, std::uint32_t sequence) const;

    friend bool operator==(const H264MediaConfiguration&, const H264MediaConfiguration&) = default;

private:
    std::uint32_t pixelWidth_;
    std::uint32_t pixelHeight_;
    std::uint8_t nalUnitHeaderLength_;
    Bytes sequenceParameterSet_;
    Bytes pictureParameterSet_;
};

} // namespace orvant
