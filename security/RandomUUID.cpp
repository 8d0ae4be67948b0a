/*
 * Makes random version 4 UUIDs by drawing 16 bytes, stamping the fixed bits and writing them as
 * hex.
 */
#include "security/RandomUUID.h"

#include "security/SecureRandom.h"

#include <fmt/format.h>

namespace orvant {

void stampVersion4UUID(std::span<std::uint8_t, 16> bytes) {
    // Only the high bits are replaced and the rest stay random: 0xAB becomes 0x4B here, and 0xFF
    // becomes 0xBF in byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
}

std::string randomUUIDString() {
    Bytes random = secureRandom(16);
    stampVersion4UUID(std::span<std::uint8_t, 16>(random.data(), 16));
    std::string text;
    for (std::size_t i = 0; i < random.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += fmt::format("{:02X}", random[i]);
    }
    return text;
}

} // namespace orvant
