/*
 * Covers the layers that the protocol messages are built on, from the bottom up: error values, the
 * byte cursor and writer, fixed-width conversions, TLV framing, the field map and UTF-8 checking.
 * Expected bytes are written out in hex, so byte order and field layout are pinned independently
 * of the encoder. Failure cases compare whole error values, which fixes both the kind of error and
 * the number or text it carries.
 */
#include "protocol/ByteConversions.h"
#include "protocol/ByteCursor.h"
#include "protocol/ByteWriter.h"
#include "protocol/TLV.h"
#include "protocol/TLVBody.h"
#include "protocol/UTF8.h"
#include "protocol/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace testing_support;
using E = BinaryCodingError;

TEST(BinaryCodingErrorTest, RendersCaseNameAndValues) {
    EXPECT_STREQ(E::payloadTooLarge(16777217).what(), "payloadTooLarge(16777217)");
    EXPECT_STREQ(E::unsupportedVersion(2, 0).what(), "unsupportedVersion(major: 2, minor: 0)");
    EXPECT_STREQ(E::truncated().what(), "truncated");
    EXPECT_STREQ(E::invalidMagic().what(), "invalidMagic");
    EXPECT_STREQ(E::malformedField(7).what(), "malformedField(7)");
    EXPECT_STREQ(E::invalidHeaderLength(41).what(), "invalidHeaderLength(41)");
    EXPECT_STREQ(E::invalidValue("expected u8").what(), "invalidValue(\"expected u8\")");
    // The size 8,589,934,592 does not fit the error's 32-bit value and is clamped to
    // 4,294,967,295; plain truncation would report 0. The shift needs a 64-bit std::size_t.
    EXPECT_STREQ(E::payloadTooLargeForSize(std::size_t{1} << 33).what(), "payloadTooLarge(4294967295)");
}

TEST(BinaryCodingErrorTest, EqualityComparesCaseAndValues) {
    EXPECT_EQ(E::unsupportedVersion(2, 5), E::unsupportedVersion(2, 5));
    EXPECT_NE(E::unsupportedVersion(2, 5), E::unsupportedVersion(2, 6));
    EXPECT_NE(E::malformedField(3), E::invalidHeaderLength(3));
    EXPECT_NE(E::invalidValue("a"), E::invalidValue("b"));
}

TEST(ByteCursorTest, ReadsBigEndianAndFailsWithoutMovingOnShortData) {
    Bytes bytes = hex("01 02 03 04 05 06 07");
    ByteCursor cursor(bytes);
    EXPECT_EQ(cursor.readUInt8(), 0x01);
    EXPECT_EQ(cursor.readUInt16(), 0x0203);
    EXPECT_EQ(cursor.readUInt32(), 0x04050607u);
    EXPECT_EQ(cursor.remaining(), 0);
    EXPECT_EQ(codingError([&] { cursor.readUInt8(); }), E::truncated());

    ByteCursor data(bytes);
    data.readUInt8();
    // Six bytes remain after the first read, so asking for 7 fails, and a negative count fails the
    // same way. Both leave the offset at 1, which lets the next read of 6 succeed.
    EXPECT_EQ(codingError([&] { data.readData(7); }), E::truncated());
    EXPECT_EQ(codingError([&] { data.readData(-1); }), E::truncated());
    EXPECT_EQ(data.offset(), 1);
    EXPECT_EQ(data.readData(6), hex("02 03 04 05 06 07"));
}

TEST(ByteCursorTest, PartialIntegerReadAdvancesOverTakenBytes) {
    Bytes bytes = hex("01 02 03");
    ByteCursor cursor(bytes);
    // Unlike readData, a failed integer read consumes what it could take: three of the four bytes
    // are gone and the offset is at the end. A caller cannot retry from the same place.
    EXPECT_EQ(codingError([&] { cursor.readUInt32(); }), E::truncated());
    EXPECT_EQ(cursor.offset(), 3);
}

TEST(ByteWriterTest, AppendsThirtyTwoBitValuesMostSignificantFirst) {
    ByteWriter writer;
    writer.append(0x01020304u);
    writer.appendByte(0xFF);
    writer.appendBytes(ovUInt16(std::uint16_t{0xABCD}));
    EXPECT_EQ(writer.bytes(), hex("01 02 03 04 ff ab cd"));
}

TEST(ByteConversionsTest, FixedWidthReadsRefuseOtherLengths) {
    struct Case {
        Bytes value;
        std::optional<E> u8, u16, u32;
    };
    // Too few bytes give truncated, while too many give invalidValue naming the wanted width. Two
    // bytes, for example, are too long for a u8, right for a u16 and short for a u32.
    const Case cases[] = {
        {{}, E::truncated(), E::truncated(), E::truncated()},
        {hex("01"), std::nullopt, E::truncated(), E::truncated()},
        {hex("01 02"), E::invalidValue("expected u8"), std::nullopt, E::truncated()},
        {hex("01 02 03"), E::invalidValue("expected u8"), E::invalidValue("expected u16"), E::truncated()},
        {hex("01 02 03 04"), E::invalidValue("expected u8"), E::invalidValue("expected u16"), std::nullopt},
        {hex("01 02 03 04 05"), E::invalidValue("expected u8"), E::invalidValue("expected u16"),
         E::invalidValue("expected u32")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.size());
        EXPECT_EQ(codingError([&] { ovUInt8(c.value); }), c.u8);
        EXPECT_EQ(codingError([&] { ovUInt16(c.value); }), c.u16);
        EXPECT_EQ(codingError([&] { ovUInt32(c.value); }), c.u32);
    }
    EXPECT_EQ(ovUInt8(hex("fe")), 0xFE);
    EXPECT_EQ(ovUInt16(hex("fe dc")), 0xFEDC);
    EXPECT_EQ(ovUInt32(hex("fe dc ba 98")), 0xFEDCBA98u);
    EXPECT_EQ(ovUInt16(std::uint16_t{0x1234}), hex("12 34"));
    EXPECT_EQ(ovString("h\xC3\xA9"), hex("68 c3 a9"));
}

TEST(TLVTest, EncodesFieldsInListOrderWithZeroReservedBytes) {
    EXPECT_TRUE(TLV::encode({}).empty());
    EXPECT_TRUE(TLV::decode({}).empty());
    // The larger id comes first to show that encoding does not sort, and its empty value still
    // takes a full 8-byte header.
    std::vector<TLVField> fields = {{0x0102, {}}, {1, hex("aa bb")}};
    Bytes body = TLV::encode(fields);
    EXPECT_EQ(body, hex("01 02 00 00 00 00 00 00  00 01 00 00 00 00 00 02 aa bb"));
    EXPECT_EQ(TLV::decode(body), fields);
}

TEST(TLVTest, FieldCapHoldsBothWays) {
    Bytes atCap = filled(TLV::maximumFieldBytes);
    Bytes body = TLV::encode({{5, atCap}});
    EXPECT_EQ(body.size(), 8 + TLV::maximumFieldBytes);
    EXPECT_EQ(TLV::decode(body), (std::vector<TLVField>{{5, atCap}}));

    Bytes overCap = filled(TLV::maximumFieldBytes + 1);
    // The error names id 9, the field that is too long, not the valid field before it.
    EXPECT_EQ(codingError([&] { TLV::encode({{1, {}}, {9, overCap}}); }), E::malformedField(9));
    // An oversized announced length is refused even though all its bytes follow.
    Bytes announced = concat({hex("00 09 00 00 00 40 00 01"), overCap});
    EXPECT_EQ(codingError([&] { TLV::decode(announced); }), E::malformedField(9));
    // No value bytes follow, yet the result is malformedField, not truncated: the announced length
    // is held against the cap before it is held against the bytes left.
    EXPECT_EQ(codingError([&] { TLV::decode(hex("00 03 00 00 ff ff ff ff")); }), E::malformedField(3));
}

TEST(TLVTest, IncompleteFieldIsTruncated) {
    Bytes whole = hex("00 01 00 00 00 00 00 01 07");
    // One to seven extra bytes cannot form a header. The loop stops there because eight zero bytes
    // would be a complete empty field with id 0.
    for (std::size_t tail = 1; tail <= 7; ++tail) {
        Bytes body = concat({whole, Bytes(tail, 0)});
        EXPECT_EQ(codingError([&] { TLV::decode(body); }), E::truncated()) << tail;
    }
    EXPECT_EQ(codingError([&] { TLV::decode(hex("00 01 00 00 00 00 00 02 07")); }), E::truncated());
}

TEST(TLVTest, ReservedBytesAreIgnoredAndReencodedAsZero) {
    std::vector<TLVField> fields = TLV::decode(hex("00 04 ff ff 00 00 00 01 2a"));
    EXPECT_EQ(fields, (std::vector<TLVField>{{4, hex("2a")}}));
    EXPECT_EQ(TLV::encode(fields), hex("00 04 00 00 00 00 00 01 2a"));
}

TEST(TLVTest, DecodeKeepsRepeatedAndUnknownIdsInWireOrder) {
    Bytes body = TLV::encode({{2, hex("01")}, {2, hex("02")}, {999, {}}});
    EXPECT_EQ(TLV::decode(body), (std::vector<TLVField>{{2, hex("01")}, {2, hex("02")}, {999, {}}}));
}

TEST(TLVFieldMapTest, RefusesRepeatedIdsAfterTheWholeBodyDecodes) {
    Bytes repeated = TLV::encode({{2, hex("01")}, {1, {}}, {2, hex("01")}});
    // Both occurrences of id 2 hold the same value, so the repeat alone is enough for refusal.
    // TLV::decode itself accepts such a body.
    EXPECT_EQ(codingError([&] { TLVFieldMap map(repeated); }), E::malformedField(2));
    // A framing error in the last field wins over the repeat before it.
    Bytes truncatedAfterRepeat = concat({repeated, hex("00 05 00")});
    EXPECT_EQ(codingError([&] { TLVFieldMap map(truncatedAfterRepeat); }), E::truncated());
}

TEST(TLVFieldMapTest, LooksUpFieldsAndReportsMissingOnes) {
    TLVFieldMap map(TLVBodyWriter().addUInt32(1, 0xDEADBEEF).addUInt16(3, 7).addBytes(9, hex("ff")).encode());
    EXPECT_EQ(map.requireUInt32(1), 0xDEADBEEFu);
    EXPECT_EQ(map.requireUInt16(3), 7);
    // Field 3 exists with two bytes, so the wrong width is reported. An absent id gives
    // malformedField from require but just an empty result from find.
    EXPECT_EQ(codingError([&] { map.requireUInt8(3); }), E::invalidValue("expected u8"));
    EXPECT_EQ(codingError([&] { map.require(2); }), E::malformedField(2));
    EXPECT_FALSE(map.find(2));
}

TEST(TLVBodyWriterTest, WritesIntegersAtTheirWidths) {
    // A bool takes one byte, and -1 is written in two's complement as four ff bytes.
    Bytes body = TLVBodyWriter().addUInt8(1, 1).addBool(2, true).addUInt16(3, 2).addInt32(4, -1).encode();
    EXPECT_EQ(body, hex("00 01 00 00 00 00 00 01 01 "
                        "00 02 00 00 00 00 00 01 01 "
                        "00 03 00 00 00 00 00 02 00 02 "
                        "00 04 00 00 00 00 00 04 ff ff ff ff"));
}

TEST(UTF8Test, AcceptsWellFormedAndRefusesEveryIllFormedShape) {
    // The last three entries sit on range edges: U+10FFFF is the highest code point, and U+D7FF
    // and U+E000 lie on either side of the surrogates.
    const char* valid[] = {"",
                           "plain",
                           "\xC3\xA9",
                           "\xE2\x82\xAC",
                           "\xF0\x9F\x98\x80",
                           "\xF4\x8F\xBF\xBF",
                           "\xED\x9F\xBF",
                           "\xEE\x80\x80"};
    for (const char* text : valid) {
        EXPECT_TRUE(isValidUTF8(asBytes(text))) << text;
    }
    const char* invalid[] = {
        "\xFF",             // never a lead byte
        "\x80",             // lone continuation
        "\xC3\x28",         // bad continuation
        "\xC3",             // cut short
        "\xC0\xAF",         // overlong two-byte
        "\xE0\x80\xAF",     // overlong three-byte
        "\xF0\x80\x80\xAF", // overlong four-byte
        "\xED\xA0\x80",     // surrogate D800
        "\xED\xBF\xBF",     // surrogate DFFF
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF8\x88\x80\x80\x80",
    };
    for (const char* text : invalid) {
        // PrintToString escapes the ill-formed bytes, which keeps the failure message readable.
        EXPECT_FALSE(isValidUTF8(asBytes(text))) << ::testing::PrintToString(std::string(text));
    }
}

} // namespace
} // namespace orvant
