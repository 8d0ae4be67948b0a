/*
 * Turns a wire byte into a packet type; a byte without a case, such as 0x03, gives nullopt. A new
 * type needs a case here.
 */
#include "protocol/MediaPacketType.h"

namespace orvant {

std::optional<MediaPacketType> mediaPacketTypeFromRawValue(std::uint8_t code) {
    using T = MediaPacketType;
    switch (static_cast<T>(code)) {
    case T::bind:
    case T::bindAccepted:
    case T::codecConfiguration:
    case T::videoAccessUnit:
    case T::audioConfiguration:
    case T::audioAccessUnit:
        return static_cast<T>(code);
    }
    return std::nullopt;
}

} // namespace orvant
