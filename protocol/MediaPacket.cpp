/*
 * Writes and reads a media packet as a fixed header followed by the payload. encodeHeader() sets
 * the field order, and decode() and framedLength() walk it with a cursor, so a layout change has
 * to be made in all three. framedLength() needs just the header and tells how many bytes the whole
 * packet takes; decode() then wants exactly that many and checks the remaining fields. Decoded
 * packets pass through the constructor too, which holds the payload cap.
 */
#include "protocol/MediaPacket.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ByteConversions.h"
#include "protocol/ByteCursor.h"
#include "protocol/ByteWriter.h"

namespace orvant {

MediaPacket::MediaPacket(MediaPacketType type, MediaPacketFlags flags, std::uint32_t streamID,
                         std::uint32_t sequence, std::uint64_t presentationTimeMicroseconds,
                         std::uint32_t durationMicroseconds, Bytes payload)
    : type_(type)
    , flags_(flags)
    , streamID_(streamID)
    , sequence_(sequence)
    , presentationTimeMicroseconds_(presentationTimeMicroseconds)
    , durationMicroseconds_(durationMicroseconds)
    , payload_(std::move(payload)) {
    // Tests the member because the parameter has been moved from. The cap also keeps the 32-bit
    // payload length in encodeHeader() from losing bits.
    if (payload_.size() > maximumPayloadBytes) {
        throw BinaryCodingError::payloadTooLargeForSize(payload_.size());
    }
}

Bytes MediaPacket::encode() const {
    Bytes bytes = encodeHeader();
    bytes.insert(bytes.end(), payload_.begin(), payload_.end());
    return bytes;
}

// The fields must add up to headerByteCount: 4 bytes of magic, 4 single bytes, 2 + 2 for header
// length and reserved, and seven 32-bit fields, so 4 + 4 + 4 + 28 = 40.
Bytes MediaPacket::encodeHeader() const {
    ByteWriter writer;
    writer.append(magic);
    writer.appendByte(1);
    writer.appendByte(0);
    writer.appendByte(static_cast<std::uint8_t>(type_));
    writer.appendByte(flags_.rawValue);
    writer.appendBytes(ovUInt16(headerByteCount));
    writer.appendBytes(ovUInt16(std::uint16_t{0}));
    writer.append(streamID_);
    writer.append(sequence_);
    writer.append(static_cast<std::uint32_t>(payload_.size()));
    // The 64-bit time goes out as two 32-bit halves, high half first: 0x100000002 is written as 1,
    // then 2.
    writer.append(static_cast<std::uint32_t>(presentationTimeMicroseconds_ >> 32));
    writer.append(static_cast<std::uint32_t>(presentationTimeMicroseconds_));
    writer.append(durationMicroseconds_);
    writer.append(std::uint32_t{0});
    return std::move(writer).take();
}

MediaPacket MediaPacket::decode(ByteView bytes) {
    ByteCursor cursor(bytes);
    if (cursor.readUInt32() != magic) {
        throw BinaryCodingError::invalidMagic();
    }
    std::uint8_t major = cursor.readUInt8();
    std::uint8_t minor = cursor.readUInt8();
    // Only the major version decides. A 1.7 packet is read like 1.0, and encoding it again writes
    // minor 0.
    if (major != 1) {
        throw BinaryCodingError::unsupportedVersion(major, minor);
    }
    std::optional<MediaPacketType> type = mediaPacketTypeFromRawValue(cursor.readUInt8());
    if (!type) {
        throw BinaryCodingError::invalidValue("unknown media packet type");
    }
    MediaPacketFlags flags(cursor.readUInt8());
    std::uint16_t headerLength = cursor.readUInt16();
    if (headerLength != headerByteCount) {
        throw BinaryCodingError::invalidHeaderLength(headerLength);
    }
    if (cursor.readUInt16() != 0) {
        throw BinaryCodingError::invalidValue("media header reserved field is non-zero");
    }
    std::uint32_t streamID = cursor.readUInt32();
    std::uint32_t sequence = cursor.readUInt32();
    std::uint32_t payloadLength = cursor.readUInt32();
    // Checked before readData() uses the length, so an oversized claim is refused without touching
    // the payload.
    if (payloadLength > maximumPayloadBytes) {
        throw BinaryCodingError::payloadTooLarge(payloadLength);
    }
    // Held in 64 bits so that the shift by 32 keeps the value, and read in its own statement
    // because the operands of | have no fixed evaluation order.
    std::uint64_t presentationHigh = cursor.readUInt32();
    std::uint64_t presentationTime = presentationHigh << 32 | cursor.readUInt32();
    std::uint32_t duration = cursor.readUInt32();
    if (cursor.readUInt32() != 0) {
        throw BinaryCodingError::invalidValue("media timing reserved field is non-zero");
    }
    Bytes payload = cursor.readData(payloadLength);
    // With a payload length of 5 the view must hold exactly 45 bytes.
    if (cursor.remaining() != 0) {
        throw BinaryCodingError::invalidValue("trailing bytes after media packet");
    }
    return MediaPacket(*type, flags, streamID, sequence, presentationTime, duration, std::move(payload));
}

std::size_t MediaPacket::framedLength(ByteView header) {
    ByteCursor cursor(header);
    if (cursor.readUInt32() != magic) {
        throw BinaryCodingError::invalidMagic();
    }
    // The skipped reads matter: they move the cursor on to the next field that is checked.
    cursor.readUInt32(); // version, type and flags wait for the full decode
    std::uint16_t headerLength = cursor.readUInt16();
    if (headerLength != headerByteCount) {
        throw BinaryCodingError::invalidHeaderLength(headerLength);
    }
    cursor.readUInt16(); // reserved, stream ID and sequence, likewise
    cursor.readUInt32();
    cursor.readUInt32();
    std::uint32_t payloadLength = cursor.readUInt32();
    if (payloadLength > maximumPayloadBytes) {
        throw BinaryCodingError::payloadTooLarge(payloadLength);
    }
    // Header plus payload: a payload length of 5 gives 45, and the largest result is 33,554,472.
    return std::size_t{headerByteCount} + payloadLength;
}

} // namespace orvant
