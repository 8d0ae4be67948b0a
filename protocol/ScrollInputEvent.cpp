/*
 * Converts a scroll event to and from a TLV body with fields 1 to 4. Decoding validates phase and
 * precise flag before it builds the event, then copies the two deltas as they are, with no range
 * check. In 16.16 form a delta of 1.5 travels as 98304, which is 1.5 times 65536.
 */
#include "protocol/ScrollInputEvent.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/RawEnum.h"
#include "protocol/TLVBody.h"

namespace orvant {

std::optional<ScrollPhase> scrollPhaseFromRawValue(std::uint8_t raw) {
    return enumInRange<ScrollPhase, std::uint8_t>(raw, 0, 4);
}

Bytes ScrollInputEvent::encodeTLV() const {
    return TLVBodyWriter()
        .addInt32(1, deltaXFixed16_16)
        .addInt32(2, deltaYFixed16_16)
        .addUInt8(3, static_cast<std::uint8_t>(phase))
        .addBool(4, precise)
        .encode();
}

ScrollInputEvent ScrollInputEvent::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    std::optional<ScrollPhase> phase = scrollPhaseFromRawValue(fields.requireUInt8(3));
    if (!phase) {
        throw BinaryCodingError::invalidValue("unsupported scroll phase");
    }
    std::uint8_t precise = fields.requireUInt8(4);
    // The flag decides the unit of the deltas, so any byte but 0 or 1 is refused rather than
    // guessed.
    if (precise > 1) {
        throw BinaryCodingError::invalidValue("scroll precise flag must be zero or one");
    }
    ScrollInputEvent event{.phase = *phase, .precise = precise == 1};
    event.deltaXFixed16_16 = fields.requireInt32(1);
    event.deltaYFixed16_16 = fields.requireInt32(2);
    return event;
}

} // namespace orvant
