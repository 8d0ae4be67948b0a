/*
 * Checks a screen description against the version-1 limits and converts it to and from TLV fields
 * 1 to 12. Both directions depend on validate(): encoding calls it before writing anything,
 * decoding once the members are filled in. The color profile in field 12 may be absent either way,
 * while field 11 may be absent only in a received body.
 */
#include "protocol/DisplayCapabilities.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ByteConversions.h"
#include "protocol/TLVBody.h"

namespace orvant {

namespace {
// Stands in for a missing field 11 on decode.
constexpr std::uint16_t defaultFramesPerSecond = 60;
}

// The order of the tests decides which error is raised when several limits are broken. Physical
// size, color space and repeated codecs are not judged here.
void DisplayCapabilities::validate() const {
    auto fail = [](const char* text) {
        throw BinaryCodingError::invalidValue(text);
    };
    // Both ends are included, so 320 x 200 and 7680 x 4320 pass.
    if (pixelWidth < 320 || pixelWidth > 7680 || pixelHeight < 200 || pixelHeight > 4320) {
        fail("display pixel dimensions are outside v1 limits");
    }
    // Held in 32 bits because the double may not fit in 16: a denominator of 40,000 gives 80,000,
    // which would be cut to 14,464 and could match a wrong numerator. Only the ratio counts, so
    // 4/2 passes as 2x and 3/2 fails.
    std::uint32_t twiceDenominator = std::uint32_t{scaleDenominator} * 2;
    if (scaleDenominator == 0 || (scaleNumerator != scaleDenominator && scaleNumerator != twiceDenominator)) {
        fail("v1 supports scale factors 1x and 2x");
    }
    // The unit is a thousandth of a hertz, so the range is 24 Hz to 240 Hz inclusive.
    if (refreshMilliHz < 24'000 || refreshMilliHz > 240'000) {
        fail("refresh rate is outside v1 limits");
    }
    if (supportedCodecs.empty()) {
        fail("at least one codec is required");
    }
    if (maximumBitrateKbps < 1000) {
        fail("maximum bitrate is below the v1 minimum");
    }
    if (maximumFramesPerSecond < 1 || maximumFramesPerSecond > 60) {
        fail("maximum frame rate is outside v1 limits");
    }
    if (colorProfileICC && colorProfileICC->size() > maximumColorProfileBytes) {
        fail("ICC profile exceeds the v1 limit");
    }
}

Bytes DisplayCapabilities::encodeTLV() const {
    validate();
    Bytes codecs;
    // One byte per codec, in list order, which decodeTLV() restores.
    for (VideoCodec codec : supportedCodecs) {
        codecs.push_back(static_cast<std::uint8_t>(codec));
    }
    TLVBodyWriter writer;
    writer.addUInt32(1, pixelWidth)
        .addUInt32(2, pixelHeight)
        .addUInt16(3, scaleNumerator)
        .addUInt16(4, scaleDenominator)
        .addUInt32(5, refreshMilliHz)
        .addUInt32(6, physicalWidthMicrometers)
        .addUInt32(7, physicalHeightMicrometers)
        .addUInt8(8, static_cast<std::uint8_t>(colorSpace))
        .addBytes(9, codecs)
        .addUInt32(10, maximumBitrateKbps)
        .addUInt16(11, maximumFramesPerSecond);
    if (colorProfileICC) {
        writer.addBytes(12, *colorProfileICC);
    }
    return writer.encode();
}

DisplayCapabilities DisplayCapabilities::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    DisplayCapabilities capabilities;
    // Color space and codecs are mapped before the numeric fields are read, so an unknown code is
    // reported ahead of a missing width or a broken limit.
    std::optional<OVColorSpace> colorSpace = colorSpaceFromRawValue(fields.requireUInt8(8));
    if (!colorSpace) {
        throw BinaryCodingError::invalidValue("unsupported color space");
    }
    capabilities.colorSpace = *colorSpace;
    // An empty list gets through this loop and is refused by validate() below.
    for (std::uint8_t raw : fields.require(9)) {
        std::optional<VideoCodec> codec = videoCodecFromRawValue(raw);
        if (!codec) {
            throw BinaryCodingError::invalidValue("unsupported codec identifier");
        }
        capabilities.supportedCodecs.push_back(*codec);
    }
    capabilities.pixelWidth = fields.requireUInt32(1);
    capabilities.pixelHeight = fields.requireUInt32(2);
    capabilities.scaleNumerator = fields.requireUInt16(3);
    capabilities.scaleDenominator = fields.requireUInt16(4);
    capabilities.refreshMilliHz = fields.requireUInt32(5);
    capabilities.physicalWidthMicrometers = fields.requireUInt32(6);
    capabilities.physicalHeightMicrometers = fields.requireUInt32(7);
    capabilities.maximumBitrateKbps = fields.requireUInt32(10);
    std::optional<ByteView> framesPerSecond = fields.find(11);
    capabilities.maximumFramesPerSecond =
        framesPerSecond ? ovUInt16(*framesPerSecond) : defaultFramesPerSecond;
    // The bytes are copied out of the view so that the result owns its profile after the field map
    // is gone.
    if (std::optional<ByteView> profile = fields.find(12)) {
        capabilities.colorProfileICC = Bytes(profile->begin(), profile->end());
    }
    capabilities.validate();
    return capabilities;
}

} // namespace orvant
