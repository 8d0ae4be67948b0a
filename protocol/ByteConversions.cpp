/*
 * Reads whole field values as fixed-width integers and builds field values from an integer or
 * text. The readers share one length check and leave the byte order to ByteCursor.
 */
#include "protocol/ByteConversions.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ByteCursor.h"

namespace orvant {

namespace {

// Shorter than the width runs the cursor out (truncated); longer is refused by name.
template <class Read> auto readExactly(ByteView value, std::size_t width, const char* longerText, Read read) {
    // The cursor would ignore surplus bytes, so they are refused first. For a u16, three bytes
    // raise "expected u16" and one byte raises truncated.
    if (value.size() > width) {
        throw BinaryCodingError::invalidValue(longerText);
    }
    ByteCursor cursor(value);
    return read(cursor);
}

} // namespace

std::uint8_t ovUInt8(ByteView value) {
    return readExactly(value, 1, "expected u8", [](ByteCursor& c) { return c.readUInt8(); });
}

std::uint16_t ovUInt16(ByteView value) {
    return readExactly(value, 2, "expected u16", [](ByteCursor& c) { return c.readUInt16(); });
}

std::uint32_t ovUInt32(ByteView value) {
    return readExactly(value, 4, "expected u32", [](ByteCursor& c) { return c.readUInt32(); });
}

Bytes ovUInt16(std::uint16_t value) {
    // High byte first: 0x1234 becomes 0x12, 0x34.
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes ovString(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

} // namespace orvant
