#pragma once

#include "protocol/Bytes.h"
#include "protocol/OVColorSpace.h"
#include "protocol/VideoCodec.h"

#include <optional>
#include <vector>

namespace orvant {

// What a viewer's screen is and can decode. Freely mutable; only validate() judges it against the
// version-1 limits.
struct DisplayCapabilities {
    static constexpr std::size_t maximumColorProfileBytes = 1'048'576;

    std::uint32_t pixelWidth = 0;
    std::uint32_t pixelHeight = 0;
    std::uint16_t scaleNumerator = 0;
    std::uint16_t scaleDenominator = 0;
    std::uint32_t refreshMilliHz = 0;
    std::uint32_t physicalWidthMicrometers = 0;
    std::uint32_t physicalHeightMicrometers = 0;
    OVColorSpace colorSpace = OVColorSpace::sRGB;
    std::vector<VideoCodec> supportedCodecs;
    std::uint32_t maximumBitrateKbps = 0;
    std::uint16_t maximumFramesPerSecond = 0;
    std::optional<Bytes> colorProfileICC;

    // Raises invalidValue with the text of the first broken limit.
    void validate() const;

    // Validates first; the validation error is the encode's error.
    Bytes encodeTLV() const;
    static DisplayCapabilities decodeTLV(ByteView body);

    friend bool operator==(const DisplayCapabilities&, const DisplayCapabilities&) = default;
};

} // namespace orvant
