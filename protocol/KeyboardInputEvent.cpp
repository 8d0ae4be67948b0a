/*
 * Converts a key event to and from a TLV body with fields 1 to 5. Decoding settles the two
 * booleans before it reads usage and modifiers, and field 5, the text, is the one part that may be
 * absent.
 */
#include "protocol/KeyboardInputEvent.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/TLVBody.h"
#include "protocol/UTF8.h"

namespace orvant {

Bytes KeyboardInputEvent::encodeTLV() const {
    TLVBodyWriter writer;
    writer.addUInt16(1, hidUsage).addBool(2, isDown).addUInt16(3, modifiers.rawValue).addBool(4, isRepeat);
    if (characters && !characters->empty()) {
        writer.addText(5, *characters);
    }
    return writer.encode();
}

KeyboardInputEvent KeyboardInputEvent::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    std::uint8_t isDown = fields.requireUInt8(2);
    std::uint8_t isRepeat = fields.requireUInt8(4);
    // Read as raw bytes rather than as booleans, so that 2 to 255 can be refused instead of
    // passing for true.
    if (isDown > 1 || isRepeat > 1) {
        throw BinaryCodingError::invalidValue("keyboard booleans must be zero or one");
    }
    KeyboardInputEvent event{.isDown = isDown == 1, .isRepeat = isRepeat == 1};
    if (std::optional<ByteView> characters = fields.find(5); characters && isValidUTF8(*characters)) {
        event.characters = std::string(characters->begin(), characters->end());
    }
    event.hidUsage = fields.requireUInt16(1);
    event.modifiers = KeyboardModifiers(fields.requireUInt16(3));
    return event;
}

} // namespace orvant
