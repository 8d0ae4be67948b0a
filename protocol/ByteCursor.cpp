/*
 * Reads big-endian values with bounds checks; the wider reads are built from readUInt8.
 */
#include "protocol/ByteCursor.h"

#include "protocol/BinaryCodingError.h"

namespace orvant {

std::uint8_t ByteCursor::readUInt8() {
    if (remaining() < 1) {
        throw BinaryCodingError::truncated();
    }
    return bytes_[static_cast<std::size_t>(offset_++)];
}

std::uint16_t ByteCursor::readUInt16() {
    // Read in its own statement because C++ does not fix the order in which the operands of | are
    // evaluated. With one byte left, that byte is consumed before truncated is raised.
    std::uint16_t high = readUInt8();
    return static_cast<std::uint16_t>(high << 8 | readUInt8());
}

std::uint32_t ByteCursor::readUInt32() {
    std::uint32_t high = readUInt16();
    return high << 16 | readUInt16();
}

Bytes ByteCursor::readData(std::int64_t count) {
    if (count < 0 || count > remaining()) {
        throw BinaryCodingError::truncated();
    }
    auto first = bytes_.begin() + offset_;
    offset_ += count;
    return Bytes(first, first + count);
}

} // namespace orvant
