/*
 * Converts a pointer event to and from a TLV body with fields 1 to 7. Both directions must use the
 * same tag and width for a field. Decoding turns the raw kind and button into enumerators first
 * and throws if either has no match, so an event never holds an undefined value from the wire.
 */
#include "protocol/PointerInputEvent.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/RawEnum.h"
#include "protocol/TLVBody.h"

namespace orvant {

// Kinds start at 1, so a zero byte is refused, whereas for buttons 0 is valid and means left.
std::optional<PointerEventKind> pointerEventKindFromRawValue(std::uint8_t raw) {
    return enumInRange<PointerEventKind, std::uint8_t>(raw, 1, 4);
}

std::optional<PointerButton> pointerButtonFromRawValue(std::uint8_t raw) {
    return enumInRange<PointerButton, std::uint8_t>(raw, 0, 4);
}

Bytes PointerInputEvent::encodeTLV() const {
    return TLVBodyWriter()
        .addUInt8(1, static_cast<std::uint8_t>(kind))
        .addUInt32(2, normalizedX)
        .addUInt32(3, normalizedY)
        .addInt32(4, deltaX)
        .addInt32(5, deltaY)
        .addUInt8(6, static_cast<std::uint8_t>(button))
        .addUInt16(7, buttonMask)
        .encode();
}

PointerInputEvent PointerInputEvent::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    // One text for both checks, so the error does not tell which of the two was wrong.
    const char* unsupported = "unsupported pointer kind or button";
    std::optional<PointerEventKind> kind = pointerEventKindFromRawValue(fields.requireUInt8(1));
    if (!kind) {
        throw BinaryCodingError::invalidValue(unsupported);
    }
    std::optional<PointerButton> button = pointerButtonFromRawValue(fields.requireUInt8(6));
    if (!button) {
        throw BinaryCodingError::invalidValue(unsupported);
    }
    // Designated initialisers must follow the declaration order; the fields left out keep their
    // defaults until they are set below.
    PointerInputEvent event{.kind = *kind, .button = *button};
    event.normalizedX = fields.requireUInt32(2);
    event.normalizedY = fields.requireUInt32(3);
    event.deltaX = fields.requireInt32(4);
    event.deltaY = fields.requireInt32(5);
    event.buttonMask = fields.requireUInt16(7);
    return event;
}

} // namespace orvant
