/*
 * Covers pointer, keyboard and scroll events from their raw enumeration values through their TLV
 * bodies to the control frames that carry them. Three constant events serve as valid samples;
 * tests encode them, inspect single fields by ID and decode them again. The failure cases take a
 * sample's body, replace or remove fields, and check which error comes first. Modifier sets get
 * their own test because bits without a name have to survive both set operations and the wire.
 */
#include "protocol/ControlFrame.h"
#include "protocol/KeyboardInputEvent.h"
#include "protocol/PointerInputEvent.h"
#include "protocol/ScrollInputEvent.h"
#include "protocol/TLVBody.h"
#include "protocol/tests/TestSupport.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace testing_support;
using E = BinaryCodingError;

// Values at the edges test width and sign: y fills all 32 bits, and the first delta is negative.
const PointerInputEvent drag{PointerEventKind::relativeMove, 0,     UINT32_MAX, -1, 7,
                             PointerButton::center,          0x0005};
const KeyboardInputEvent keyA{0x04, true, KeyboardModifiers::of({KeyboardModifiers::shift}), false, "A"};
// The distance is in units of 1/65'536 line, so 1.5 x 65'536 = 98'304.
const ScrollInputEvent lines{0, 98'304, ScrollPhase::changed, false};

// Pointer kinds start at 1, so zero is not a kind, whereas button 0 is the left button. Values out
// of range give an empty result rather than an enumerator that does not exist.
TEST(InputEnumerationsTest, RawValueRanges) {
    EXPECT_FALSE(pointerEventKindFromRawValue(0));
    EXPECT_EQ(pointerEventKindFromRawValue(4), PointerEventKind::buttonUp);
    EXPECT_FALSE(pointerEventKindFromRawValue(5));
    EXPECT_EQ(pointerButtonFromRawValue(0), PointerButton::left);
    EXPECT_FALSE(pointerButtonFromRawValue(5));
    EXPECT_EQ(scrollPhaseFromRawValue(4), ScrollPhase::cancelled);
    EXPECT_FALSE(scrollPhaseFromRawValue(255));
}

TEST(KeyboardModifiersTest, SetOperationsCarryUnnamedBits) {
    // 0x8021 is shift (0x0001), function (0x0020) and 0x8000, a bit without a name. Taking out
    // function and adding capsLock (0x0010) gives 0x8011, with the high bit still set.
    KeyboardModifiers held(0x8021);
    EXPECT_TRUE(held.contains(KeyboardModifiers::shift));
    EXPECT_TRUE(held.contains(KeyboardModifiers::function));
    EXPECT_FALSE(held.contains(KeyboardModifiers::command));
    EXPECT_EQ(held.symmetricDifference(KeyboardModifiers::shift).rawValue, 0x8020);
    EXPECT_TRUE(
        held.isSuperset(KeyboardModifiers::of({KeyboardModifiers::shift, KeyboardModifiers::function})));
    EXPECT_TRUE(held.isDisjoint(KeyboardModifiers::option));
    held.remove(KeyboardModifiers::function);
    held.insert(KeyboardModifiers::capsLock);
    EXPECT_EQ(held.rawValue, 0x8011);
    EXPECT_EQ(KeyboardModifiers::control.intersection(held), KeyboardModifiers());

    KeyboardInputEvent event = keyA;
    // Neither encoding nor decoding masks the modifiers, so the unnamed bit comes back too.
    event.modifiers = KeyboardModifiers(0x8021);
    TLVFieldMap fields(event.encodeTLV());
    EXPECT_EQ(fields.requireUInt16(3), 0x8021);
    EXPECT_EQ(KeyboardInputEvent::decodeTLV(event.encodeTLV()).modifiers.rawValue, 0x8021);
}

TEST(InputEventsTest, WireValuesAndRoundTrips) {
    TLVFieldMap pointer(drag.encodeTLV());
    EXPECT_EQ(pointer.requireUInt8(1), 2);
    EXPECT_EQ(pointer.requireUInt8(6), 2);
    // -1 travels as its two's complement bits, and the decoder has to read them back as a signed
    // number.
    EXPECT_EQ(Bytes(pointer.require(4).begin(), pointer.require(4).end()), hex("ff ff ff ff"));
    EXPECT_EQ(PointerInputEvent::decodeTLV(drag.encodeTLV()), drag);

    TLVFieldMap scroll(lines.encodeTLV());
    EXPECT_EQ(scroll.requireUInt32(2), 98'304u); // 1.5 lines
    EXPECT_EQ(scroll.requireUInt8(4), 0);
    EXPECT_EQ(ScrollInputEvent::decodeTLV(lines.encodeTLV()), lines);
    // INT32_MIN has no positive counterpart in 32 bits, so a codec that negated the value on its
    // way would fail here.
    ScrollInputEvent negative{-65'536, INT32_MIN, ScrollPhase::ended, true};
    EXPECT_EQ(ScrollInputEvent::decodeTLV(negative.encodeTLV()), negative);

    EXPECT_EQ(KeyboardInputEvent::decodeTLV(keyA.encodeTLV()), keyA);
    KeyboardInputEvent noText = keyA;
    noText.characters.reset();
    EXPECT_EQ(KeyboardInputEvent::decodeTLV(noText.encodeTLV()), noText);
}

TEST(InputEventsTest, EmptyAndInvalidCharacters) {
    // Empty text is not written, so it comes back as no text and does not round-trip. A field that
    // is present with zero bytes does decode to an empty string. Malformed UTF-8 costs only the
    // text: the rest of the key event still decodes.
    KeyboardInputEvent empty = keyA;
    empty.characters = "";
    EXPECT_FALSE(TLVFieldMap(empty.encodeTLV()).find(5));
    EXPECT_FALSE(KeyboardInputEvent::decodeTLV(empty.encodeTLV()).characters);

    Bytes notUTF8 = withField(keyA.encodeTLV(), 5, hex("c3 28"));
    EXPECT_FALSE(KeyboardInputEvent::decodeTLV(notUTF8).characters);
    Bytes emptyField = withField(keyA.encodeTLV(), 5, Bytes{});
    EXPECT_EQ(KeyboardInputEvent::decodeTLV(emptyField).characters, "");
}

TEST(InputEventsTest, DecodeChecksInOrder) {
    auto pointer = decodingTLV<PointerInputEvent>;
    auto keyboard = decodingTLV<KeyboardInputEvent>;
    auto scroll = decodingTLV<ScrollInputEvent>;
    const E badPointer = E::invalidValue("unsupported pointer kind or button");
    const E badKeyboard = E::invalidValue("keyboard booleans must be zero or one");
    Bytes p = drag.encodeTLV();
    Bytes k = keyA.encodeTLV();
    Bytes s = lines.encodeTLV();
    // Rows with two faults fix the order of checks. The pointer decoder finds and judges kind and
    // button, fields 1 and 6, before it looks for x. The keyboard decoder finds both booleans
    // before it judges either, so isDown 2 with isRepeat missing reports field 4. Scroll judges
    // the phase before the precise flag. A delta of two bytes counts as truncated, while a boolean
    // of two bytes is a wrong width.
    const DecodeCase cases[] = {
        {"kind 0", pointer(withField(p, 1, hex("00"))), badPointer},
        {"kind 5", pointer(withField(p, 1, hex("05"))), badPointer},
        {"button 5", pointer(withField(p, 6, hex("05"))), badPointer},
        {"no kind and no mask", pointer(withField(withField(p, 1, std::nullopt), 7, std::nullopt)),
         E::malformedField(1)},
        {"bad kind before missing x", pointer(withField(withField(p, 1, hex("09")), 2, std::nullopt)),
         badPointer},
        {"missing button before missing x",
         pointer(withField(withField(p, 6, std::nullopt), 2, std::nullopt)), E::malformedField(6)},
        {"missing mask", pointer(withField(p, 7, std::nullopt)), E::malformedField(7)},
        {"short delta", pointer(withField(p, 5, hex("ff ff"))), E::truncated()},
        {"repeated x", pointer(concat({p, TLVBodyWriter().addUInt32(2, 1).encode()})), E::malformedField(2)},
        {"isDown 2", keyboard(withField(k, 2, hex("02"))), badKeyboard},
        {"bad isRepeat before missing usage",
         keyboard(withField(withField(k, 4, hex("07")), 1, std::nullopt)), badKeyboard},
        {"missing isRepeat before isDown check",
         keyboard(withField(withField(k, 2, hex("02")), 4, std::nullopt)), E::malformedField(4)},
        {"missing usage", keyboard(withField(k, 1, std::nullopt)), E::malformedField(1)},
        {"missing modifiers", keyboard(withField(k, 3, std::nullopt)), E::malformedField(3)},
        {"two-byte isDown", keyboard(withField(k, 2, hex("00 01"))), E::invalidValue("expected u8")},
        {"phase 5", scroll(withField(s, 3, hex("05"))), E::invalidValue("unsupported scroll phase")},
        {"precise 2", scroll(withField(s, 4, hex("02"))),
         E::invalidValue("scroll precise flag must be zero or one")},
        {"bad phase before bad precise", scroll(withField(withField(s, 3, hex("05")), 4, hex("02"))),
         E::invalidValue("unsupported scroll phase")},
        {"missing dx", scroll(withField(s, 1, std::nullopt)), E::malformedField(1)},
    };
    expectCodingErrors(cases);
}

// Fields are found by ID, so neither an extra field 9 in the middle nor a fully reversed order
// changes the decoded event.
TEST(InputEventsTest, UnknownFieldsAndOrderAreIgnored) {
    std::vector<TLVField> fields = TLV::decode(drag.encodeTLV());
    fields.insert(fields.begin() + 3, TLVField{9, hex("01 02")});
    std::reverse(fields.begin(), fields.end());
    EXPECT_EQ(PointerInputEvent::decodeTLV(TLV::encode(fields)), drag);
}

TEST(InputEventsTest, FrameBuilders) {
    struct Case {
        ControlFrame frame;
        std::uint16_t code;
        Bytes body;
    };
    const Case cases[] = {
        {ControlFrame::pointer(drag, 11), 0x30, drag.encodeTLV()},
        {ControlFrame::keyboard(keyA, 11), 0x31, keyA.encodeTLV()},
        {ControlFrame::scroll(lines, 11), 0x32, lines.encodeTLV()},
    };
    for (const Case& c : cases) {
        // The 11 passed to the builder must return as the last header value, and the length must
        // equal the size of the event's own encoding.
        EXPECT_EQ(c.frame.header(),
                  (ControlHeader{1, 0, c.code, 0, static_cast<std::uint32_t>(c.body.size()), 11}));
        EXPECT_EQ(c.frame.payload(), c.body);
    }
}

} // namespace
} // namespace orvant
