/*
 * Converts a field list to bytes and back, with a fixed header before each value. encode and
 * decode apply the same size cap, and neither looks for repeated ids.
 */
#include "protocol/TLV.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ByteConversions.h"
#include "protocol/ByteCursor.h"
#include "protocol/ByteWriter.h"

namespace orvant::TLV {

namespace {
constexpr std::int64_t fieldHeaderBytes = 8;
}

Bytes encode(const std::vector<TLVField>& fields) {
    ByteWriter writer;
    for (const TLVField& field : fields) {
        // The cap also keeps the size within 32 bits, so the cast below loses nothing.
        if (field.value.size() > maximumFieldBytes) {
            throw BinaryCodingError::malformedField(field.id);
        }
        writer.appendBytes(ovUInt16(field.id));
        writer.appendBytes(ovUInt16(std::uint16_t{0}));
        writer.append(static_cast<std::uint32_t>(field.value.size()));
        writer.appendBytes(field.value);
    }
    return std::move(writer).take();
}

std::vector<TLVField> decode(ByteView body) {
    std::vector<TLVField> fields;
    ByteCursor cursor(body);
    while (cursor.remaining() > 0) {
        // A body must end right after a value; 1 to 7 leftover bytes cannot hold a header.
        if (cursor.remaining() < fieldHeaderBytes) {
            throw BinaryCodingError::truncated();
        }
        std::uint16_t id = cursor.readUInt16();
        cursor.readUInt16(); // reserved: any value is accepted
        std::uint32_t length = cursor.readUInt32();
        // Tested before readData, so an oversized length is reported as malformed even when its
        // bytes are missing too.
        if (length > maximumFieldBytes) {
            throw BinaryCodingError::malformedField(id);
        }
        fields.push_back({id, cursor.readData(length)});
    }
    return fields;
}

} // namespace orvant::TLV
