/*
 * Assigns the media packet types their wire codes, which have gaps, so a simple range check cannot
 * validate a received byte.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace orvant {

enum class MediaPacketType : std::uint8_t {
    bind = 0x01,
    bindAccepted = 0x02,
    codecConfiguration = 0x10,
    videoAccessUnit = 0x11,
    audioConfiguration = 0x20,
    audioAccessUnit = 0x21,
};

std::optional<MediaPacketType> mediaPacketTypeFromRawValue(std::uint8_t code);

} // namespace orvant
