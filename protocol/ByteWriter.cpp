#include "protocol/ByteWriter.h"

namespace orvant {

void ByteWriter::append(std::uint32_t value) {
    // Highest byte first: 0x01020304 is appended as 01, 02, 03, 04.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

} // namespace orvant
