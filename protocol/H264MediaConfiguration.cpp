/*
 * Holds H.264 decoder settings and converts them to and from the payload of a media packet. The
 * constructor applies the rules and decode() ends in it, so received settings meet the same limits
 * as local ones. With no setters to change them later, encode() can rely on those limits when it
 * narrows the parameter set sizes to 16 bits.
 */
#include "protocol/H264MediaConfiguration.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ByteConversions.h"
#include "protocol/ByteCursor.h"
#include "protocol/ByteWriter.h"

namespace orvant {

namespace {

constexpr std::uint8_t h264CodecByte = 1;

bool isValidParameterSet(const Bytes& set) {
    // The cap is the largest length a 16-bit field can carry; a set of 65,536 bytes would be
    // written with length 0.
    return !set.empty() && set.size() <= H264MediaConfiguration::maximumParameterSetBytes;
}

} // namespace

H264MediaConfiguration::H264MediaConfiguration(std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                                               std::uint8_t nalUnitHeaderLength, Bytes sequenceParameterSet,
                                               Bytes pictureParameterSet)
    : pixelWidth_(pixelWidth)
    , pixelHeight_(pixelHeight)
    , nalUnitHeaderLength_(nalUnitHeaderLength)
    , sequenceParameterSet_(std::move(sequenceParameterSet))
    , pictureParameterSet_(std::move(pictureParameterSet)) {
    // The sets are tested through the members because the parameters have been moved from. Any
    // prefix size from 1 to 4 passes, 3 included.
    if (pixelWidth_ == 0 || pixelHeight_ == 0 || nalUnitHeaderLength_ < 1 || nalUnitHeaderLength_ > 4 ||
        !isValidParameterSet(sequenceParameterSet_) || !isValidParameterSet(pictureParameterSet_)) {
        throw BinaryCodingError::invalidValue("invalid H.264 media configuration");
    }
}

Bytes H264MediaConfiguration::encode() const {
    ByteWriter writer;
    writer.appendByte(h264CodecByte);
    writer.appendByte(nalUnitHeaderLength_);
    // The reserved field must be zero, since decode() refuses any other value.
    writer.appendBytes(ovUInt16(std::uint16_t{0}));
    writer.append(pixelWidth_);
    writer.append(pixelHeight_);
    // Both lengths come before both sets, which closes a fixed part of 16 bytes; an SPS of 20
    // bytes and a PPS of 4 then make a payload of 40.
    writer.appendBytes(ovUInt16(static_cast<std::uint16_t>(sequenceParameterSet_.size())));
    writer.appendBytes(ovUInt16(static_cast<std::uint16_t>(pictureParameterSet_.size())));
    writer.appendBytes(sequenceParameterSet_);
    writer.appendBytes(pictureParameterSet_);
    return std::move(writer).take();
}

H264MediaConfiguration H264MediaConfiguration::decode(ByteView payload) {
    ByteCursor cursor(payload);
    if (cursor.readUInt8() != h264CodecByte) {
        throw BinaryCodingError::invalidValue("codec configuration is not H.264");
    }
    std::uint8_t nalUnitHeaderLength = cursor.readUInt8();
    if (cursor.readUInt16() != 0) {
        throw BinaryCodingError::invalidValue("H.264 configuration reserved field is non-zero");
    }
    std::uint32_t width = cursor.readUInt32();
    std::uint32_t height = cursor.readUInt32();
    std::uint16_t spsLength = cursor.readUInt16();
    std::uint16_t ppsLength = cursor.readUInt16();
    // The sets have no separator, so they must be read in the order they were written, each by its
    // own length.
    Bytes sps = cursor.readData(spsLength);
    Bytes pps = cursor.readData(ppsLength);
    if (cursor.remaining() != 0) {
        throw BinaryCodingError::invalidValue("trailing H.264 configuration bytes");
    }
    // Zero dimensions, a bad prefix size or an empty set get through the reads above and are
    // refused by this constructor.
    return H264MediaConfiguration(width, height, nalUnitHeaderLength, std::move(sps), std::move(pps));
}

MediaPacket H264MediaConfiguration::packet(std::uint32_t streamID, std::uint32_t sequence) const {
    return MediaPacket(MediaPacketType::codecConfiguration, MediaPacketFlags(), streamID, sequence, 0, 0,
                       encode());
}

} // namespace orvant
