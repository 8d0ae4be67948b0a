/*
 * Writes and reads the fixed control header field by field in wire order. The decoder works on the
 * caller's cursor and, on success, leaves it at the first payload byte, so the caller can go on
 * reading from there.
 */
#include "protocol/ControlHeader.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ByteConversions.h"
#include "protocol/ByteCursor.h"
#include "protocol/ByteWriter.h"

namespace orvant {

Bytes ControlHeader::encode() const {
    ByteWriter writer;
    // The widths 4 + 1 + 1 + 2 + 2 + 2 + 4 + 4 add up to the 20 of byteCount; a new field would
    // have to change that constant and decode() as well.
    writer.append(magic);
    writer.appendByte(majorVersion);
    writer.appendByte(minorVersion);
    writer.appendBytes(ovUInt16(type));
    writer.appendBytes(ovUInt16(flags));
    writer.appendBytes(ovUInt16(byteCount));
    writer.append(payloadLength);
    writer.append(sequence);
    return std::move(writer).take();
}

ControlHeader ControlHeader::decode(ByteCursor& cursor) {
    if (cursor.readUInt32() != magic) {
        throw BinaryCodingError::invalidMagic();
    }
    ControlHeader header;
    header.majorVersion = cursor.readUInt8();
    header.minorVersion = cursor.readUInt8();
    // Both numbers are read before the test so that the error can report them; the minor version
    // is not judged, so 1.7 is accepted.
    if (header.majorVersion != 1) {
        throw BinaryCodingError::unsupportedVersion(header.majorVersion, header.minorVersion);
    }
    header.type = cursor.readUInt16();
    header.flags = cursor.readUInt16();
    std::uint16_t headerLength = cursor.readUInt16();
    if (headerLength != byteCount) {
        throw BinaryCodingError::invalidHeaderLength(headerLength);
    }
    header.payloadLength = cursor.readUInt32();
    if (header.payloadLength > maximumPayloadBytes) {
        throw BinaryCodingError::payloadTooLarge(header.payloadLength);
    }
    header.sequence = cursor.readUInt32();
    return header;
}

} // namespace orvant
