/*
 * Checks a stream offer and converts it to and from its TLV body. Direct construction and
 * decodeTLV both end in the constructor, so its rules hold for decoded offers too and encodeTLV
 * writes the fields without checking again. The ids and widths in encodeTLV and decodeTLV must
 * stay in step.
 */
#include "protocol/SessionOffer.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/TLVBody.h"

namespace orvant {

namespace {

// Computed in 64 bits: a product that overflows 32 bits is simply unequal.
bool isScaled(std::uint32_t pixels, std::uint32_t logical, std::uint16_t scale) {
    // A logical size of 2147483648 at scale 2 gives 4294967296, which no 32-bit pixel count can
    // equal; in 32 bits it would wrap to 0.
    return std::uint64_t{pixels} == std::uint64_t{logical} * scale;
}

} // namespace

SessionOffer::SessionOffer(std::uint32_t pixelWidth, std::uint32_t pixelHeight, std::uint32_t logicalWidth,
                           std::uint32_t logicalHeight, std::uint16_t scaleFactor,
                           std::uint16_t framesPerSecond, VideoCodec codec, std::uint32_t bitrateKbps)
    : pixelWidth_(pixelWidth)
    , pixelHeight_(pixelHeight)
    , logicalWidth_(logicalWidth)
    , logicalHeight_(logicalHeight)
    , scaleFactor_(scaleFactor)
    , framesPerSecond_(framesPerSecond)
    , codec_(codec)
    , bitrateKbps_(bitrateKbps) {
    // Both axes must match exactly: 1440 by 900 at scale 2 needs 2880 by 1800, and a width of 2881
    // is refused. The codec is tested as well because a cast can put a value outside the
    // enumerators into the enum.
    bool valid = pixelWidth != 0 && pixelHeight != 0 && logicalWidth != 0 && logicalHeight != 0 &&
                 (scaleFactor == 1 || scaleFactor == 2) && isScaled(pixelWidth, logicalWidth, scaleFactor) &&
                 isScaled(pixelHeight, logicalHeight, scaleFactor) && framesPerSecond >= 1 &&
                 framesPerSecond <= 60 && bitrateKbps != 0 &&
                 videoCodecFromRawValue(static_cast<std::uint8_t>(codec));
    if (!valid) {
        throw BinaryCodingError::invalidValue("invalid session offer");
    }
}

Bytes SessionOffer::encodeTLV() const {
    return TLVBodyWriter()
        .addUInt32(1, pixelWidth_)
        .addUInt32(2, pixelHeight_)
        .addUInt32(3, logicalWidth_)
        .addUInt32(4, logicalHeight_)
        .addUInt16(5, scaleFactor_)
        .addUInt16(6, framesPerSecond_)
        .addUInt8(7, static_cast<std::uint8_t>(codec_))
        .addUInt32(8, bitrateKbps_)
        .encode();
}

SessionOffer SessionOffer::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    // The codec is read first, so an unknown code gets its own error text instead of the
    // constructor's general one.
    std::optional<VideoCodec> codec = videoCodecFromRawValue(fields.requireUInt8(7));
    if (!codec) {
        throw BinaryCodingError::invalidValue("unsupported offer codec");
    }
    // Ids other than 1 to 8 stay in the map unread, so a body with extra fields still decodes, and
    // encoding it again drops them.
    std::uint32_t pixelWidth = fields.requireUInt32(1);
    std::uint32_t pixelHeight = fields.requireUInt32(2);
    std::uint32_t logicalWidth = fields.requireUInt32(3);
    std::uint32_t logicalHeight = fields.requireUInt32(4);
    std::uint16_t scaleFactor = fields.requireUInt16(5);
    std::uint16_t framesPerSecond = fields.requireUInt16(6);
    std::uint32_t bitrateKbps = fields.requireUInt32(8);
    return SessionOffer(pixelWidth, pixelHeight, logicalWidth, logicalHeight, scaleFactor, framesPerSecond,
                        *codec, bitrateKbps);
}

} // namespace orvant
