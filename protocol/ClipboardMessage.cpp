/*
 * Converts clipboard content to and from a TLV body that holds the format code in field 1 and the
 * raw bytes in field 2. Decoding walks the fields once, collects both values in optionals, and
 * builds the message only when both were found.
 */
#include "protocol/ClipboardMessage.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ByteConversions.h"
#include "protocol/RawEnum.h"
#include "protocol/TLVBody.h"

#include <string>

namespace orvant {

std::optional<ClipboardFormat> clipboardFormatFromRawValue(std::uint8_t raw) {
    return enumInRange<ClipboardFormat, std::uint8_t>(raw, 1, 3);
}

Bytes ClipboardMessage::encodeTLV() const {
    return TLVBodyWriter().addUInt8(1, static_cast<std::uint8_t>(format)).addBytes(2, data).encode();
}

ClipboardMessage ClipboardMessage::decodeTLV(ByteView body) {
    std::optional<ClipboardFormat> format;
    std::optional<Bytes> data;
    for (TLVField& field : TLV::decode(body)) {
        if (field.id == 1) {
            std::uint8_t raw = ovUInt8(field.value);
            format = clipboardFormatFromRawValue(raw);
            if (!format) {
                throw BinaryCodingError::invalidValue("unknown clipboard format: " + std::to_string(raw));
            }
        } else if (field.id == 2) {
            // Takes the bytes over from the decoded field instead of copying them, which is why
            // the loop variable is a non-const reference.
            data = std::move(field.value);
        }
    }
    // Presence is tested after the loop because the fields may arrive in either order; only a
    // missing field fails here, not empty data.
    if (!format) {
        throw BinaryCodingError::malformedField(1);
    }
    if (!data) {
        throw BinaryCodingError::malformedField(2);
    }
    return ClipboardMessage{*format, std::move(*data)};
}

} // namespace orvant
