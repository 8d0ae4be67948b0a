/*
 * Turns a raw byte into a codec, or nullopt outside 1 to 2.
 */
#include "protocol/VideoCodec.h"

#include "protocol/RawEnum.h"

namespace orvant {

std::optional<VideoCodec> videoCodecFromRawValue(std::uint8_t raw) {
    return enumInRange<VideoCodec, std::uint8_t>(raw, 1, 2);
}

} // namespace orvant
