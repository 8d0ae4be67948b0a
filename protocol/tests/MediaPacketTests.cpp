/*
 * Fixes the wire format of media packets and the behaviour of the decoder that cuts them out of a
 * byte stream. A sample packet is encoded, single header bytes are overwritten, and the error
 * shows which check fires first. The stream decoder is fed the same bytes in pieces: it checks the
 * framing once 40 header bytes are there and leaves the other checks until the packet is complete.
 * After an error it keeps failing.
 */
#include "protocol/MediaPacket.h"
#include "protocol/MediaStreamDecoder.h"
#include "protocol/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace testing_support;
using E = BinaryCodingError;

// The time is over 32 bits, with 1 in the upper half and 5 in the lower, so a codec that dropped
// or swapped the halves would be caught.
MediaPacket samplePacket(Bytes payload = hex("00 00 00 01 65")) {
    return MediaPacket(MediaPacketType::videoAccessUnit, MediaPacketFlags::keyFrame, 7, 9, (1ull << 32) + 5,
                       16'667, std::move(payload));
}

// A valid encoding with one header byte replaced.
Bytes withByte(Bytes bytes, std::size_t offset, std::uint8_t value) {
    // The offset is checked by at(), so a wrong one throws instead of writing outside the buffer.
    // The caller's bytes stay unchanged because the parameter is a copy.
    bytes.at(offset) = value;
    return bytes;
}

TEST(MediaPacketTypeTest, MapsKnownCodesOnly) {
    EXPECT_EQ(mediaPacketTypeFromRawValue(0x10), MediaPacketType::codecConfiguration);
    EXPECT_EQ(mediaPacketTypeFromRawValue(0x21), MediaPacketType::audioAccessUnit);
    for (std::uint8_t unknown : {0x00, 0x03, 0x12, 0x22, 0xFF}) {
        // Without the conversion to int the byte would be printed as a character.
        EXPECT_FALSE(mediaPacketTypeFromRawValue(unknown)) << int(unknown);
    }
}

TEST(MediaPacketFlagsTest, SetOperationsKeepUnnamedBits) {
    // The two named flags are 1 and 2, together 3. Subtracting them from 0xFF leaves 0xFC, so bits
    // without a name are kept.
    MediaPacketFlags both =
        MediaPacketFlags::of({MediaPacketFlags::keyFrame, MediaPacketFlags::discontinuity});
    EXPECT_EQ(both.rawValue, 3);
    EXPECT_TRUE(both.contains(MediaPacketFlags::discontinuity));
    EXPECT_TRUE(MediaPacketFlags::keyFrame.isSubset(both));
    EXPECT_EQ(MediaPacketFlags(0xFF).subtracting(both).rawValue, 0xFC);
    EXPECT_TRUE(MediaPacketFlags().isEmpty());
}

TEST(MediaPacketTest, EncodesTheFortyByteHeader) {
    // Byte 4 is the major version, 5 the minor, 6 the type and 7 the flags. The header length 00
    // 28 is 40, followed by two reserved bytes, stream, sequence and payload length. Then come
    // eight bytes of time, the duration 0x411b = 16'667 and four more reserved bytes.
    Bytes bytes = samplePacket().encode();
    EXPECT_EQ(bytes, hex("4f 56 4d 44 01 00 11 01 00 28 00 00 00 00 00 07 00 00 00 09 00 00 00 05"
                         " 00 00 00 01 00 00 00 05 00 00 41 1b 00 00 00 00 00 00 00 01 65"));
    EXPECT_EQ(MediaPacket::decode(bytes), samplePacket());

    MediaPacket empty(MediaPacketType::bindAccepted, {}, 0, 0, 0, 0, {});
    EXPECT_EQ(empty.encode().size(), 40u);
    EXPECT_EQ(MediaPacket::decode(empty.encode()), empty);
}

TEST(MediaPacketTest, HeaderAndTakenPayloadJoinToTheEncoding) {
    MediaPacket packet = samplePacket();
    // Both encodings are made before takePayload, which is called on the packet as an rvalue and
    // may leave it without its payload.
    Bytes whole = packet.encode();
    Bytes joined = packet.encodeHeader();
    EXPECT_EQ(joined.size(), MediaPacket::headerByteCount);
    Bytes payload = std::move(packet).takePayload();
    joined.insert(joined.end(), payload.begin(), payload.end());
    EXPECT_EQ(joined, whole);
}

TEST(MediaPacketTest, PayloadCapWhenBuilding) {
    EXPECT_NO_THROW(samplePacket(filled(MediaPacket::maximumPayloadBytes)));
    // The cap is inclusive: 33'554'432 bytes pass, and one more is refused with the actual size in
    // the error.
    EXPECT_EQ(codingError([] { samplePacket(filled(MediaPacket::maximumPayloadBytes + 1)); }),
              E::payloadTooLarge(33'554'433));
}

TEST(MediaPacketTest, DecodeChecksInWireOrder) {
    const Bytes good = samplePacket().encode();
    struct Case {
        const char* name;
        Bytes bytes;
        E expected;
    };
    // Most rows with two faults show that the field nearer the front wins. In the payload length
    // row, bytes 20 and 23 turn the length into 0x02000001 = 33'554'433, one over the cap; this is
    // reported although only 5 payload bytes follow.
    const Case cases[] = {
        {"magic", withByte(good, 3, 'X'), E::invalidMagic()},
        {"magic before version", withByte(withByte(good, 0, 0), 4, 2), E::invalidMagic()},
        {"major version", withByte(withByte(good, 4, 2), 5, 9), E::unsupportedVersion(2, 9)},
        {"version before type", withByte(withByte(good, 4, 0), 6, 0x99), E::unsupportedVersion(0, 0)},
        {"type", withByte(good, 6, 0x99), E::invalidValue("unknown media packet type")},
        {"type before header length", withByte(withByte(good, 6, 0), 9, 41),
         E::invalidValue("unknown media packet type")},
        {"header length", withByte(good, 9, 41), E::invalidHeaderLength(41)},
        {"header reserved", withByte(good, 11, 1),
         E::invalidValue("media header reserved field is non-zero")},
        {"header reserved before payload length", withByte(withByte(good, 10, 1), 20, 0xFF),
         E::invalidValue("media header reserved field is non-zero")},
        {"payload length", withByte(withByte(good, 20, 2), 23, 1), E::payloadTooLarge(33'554'433)},
        {"timing reserved", withByte(good, 39, 1),
         E::invalidValue("media timing reserved field is non-zero")},
        {"trailing byte", concat({good, hex("00")}), E::invalidValue("trailing bytes after media packet")},
        {"missing payload byte", Bytes(good.begin(), good.end() - 1), E::truncated()},
        {"short header", Bytes(good.begin(), good.begin() + 30), E::truncated()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codingError([&] { MediaPacket::decode(c.bytes); }), c.expected) << c.name;
    }
}

TEST(MediaPacketTest, FlagsAndMinorVersionAreCarriedUnchecked) {
    // Unknown flags and a higher minor version are no reason to refuse a packet; only the major
    // version is checked.
    MediaPacket packet(MediaPacketType::audioConfiguration, MediaPacketFlags(0xFF), 0, 0, 0, 0, {});
    Bytes bytes = withByte(packet.encode(), 5, 7);
    EXPECT_EQ(MediaPacket::decode(bytes).flags().rawValue, 0xFF);
}

TEST(MediaStreamDecoderTest, FramingChecksAtFortyBytesFullChecksWhenWhole) {
    MediaStreamDecoder waiting;
    Bytes packet = samplePacket(filled(1000)).encode();
    // 39 bytes are one short of a header, so the decoder just keeps them and reports nothing.
    EXPECT_TRUE(waiting.append(ByteView(packet).first(39)).empty());
    EXPECT_EQ(waiting.bufferedByteCount(), 39u);

    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
        E expected;
    };
    // These faults show only when the packet is whole. It has 40 + 1000 = 1040 bytes, so the first
    // 1039 are taken without an error and the last one triggers the full check.
    const Case deferred[] = {
        {"major version", 4, 2, E::unsupportedVersion(2, 0)},
        {"type", 6, 0x77, E::invalidValue("unknown media packet type")},
        {"header reserved", 10, 1, E::invalidValue("media header reserved field is non-zero")},
        {"timing reserved", 36, 1, E::invalidValue("media timing reserved field is non-zero")},
    };
    for (const Case& c : deferred) {
        MediaStreamDecoder decoder;
        Bytes bad = withByte(packet, c.offset, c.value);
        EXPECT_TRUE(decoder.append(ByteView(bad).first(1039)).empty()) << c.name;
        EXPECT_EQ(codingError([&] { decoder.append(ByteView(bad).last(1)); }), c.expected) << c.name;
    }

    // Magic and header length are needed to find where a packet ends, so they are refused as soon
    // as 40 bytes are there, without waiting for the payload.
    const Case immediate[] = {
        {"header length", 9, 41, E::invalidHeaderLength(41)},
        {"magic", 0, 0, E::invalidMagic()},
    };
    for (const Case& c : immediate) {
        MediaStreamDecoder decoder;
        Bytes bad = withByte(packet, c.offset, c.value);
        EXPECT_EQ(codingError([&] { decoder.append(ByteView(bad).first(40)); }), c.expected) << c.name;
    }
}

TEST(MediaStreamDecoderTest, PayloadCapIsCheckedOnTheHeader) {
    // The length becomes 0x02000000, exactly the cap. The decoder accepts the header and waits for
    // a payload that has not arrived; with byte 23 set to 1 the header alone is enough for a
    // refusal.
    Bytes atCap = withByte(withByte(samplePacket({}).encode(), 20, 2), 23, 0);
    MediaStreamDecoder accepted;
    EXPECT_TRUE(accepted.append(atCap).empty());
    EXPECT_EQ(accepted.bufferedByteCount(), 40u);

    MediaStreamDecoder refused;
    EXPECT_EQ(codingError([&] { refused.append(withByte(atCap, 23, 1)); }), E::payloadTooLarge(33'554'433));
}

TEST(MediaStreamDecoderTest, SplitsChunksAndKeepsErrorsSticky) {
    Bytes first = samplePacket(hex("01")).encode();
    Bytes second = samplePacket({}).encode();
    MediaStreamDecoder decoder;
    // The packets have 41, 40 and 41 bytes. The first chunk of 84 holds two of them and 3 bytes of
    // the third, and the remaining 38 complete it.
    Bytes stream = concat({first, second, first});
    std::vector<MediaPacket> packets =
        decoder.append(ByteView(stream).first(first.size() + second.size() + 3));
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1], samplePacket({}));
    packets = decoder.append(ByteView(stream).last(first.size() - 3));
    ASSERT_EQ(packets.size(), 1u);

    // The good packet in front is consumed, which leaves only the 40 bad bytes buffered, but the
    // exception means append does not return it. Later input cannot revive the decoder: a valid
    // packet gets the same error.
    MediaStreamDecoder failing;
    Bytes badMagic = withByte(second, 0, 'X');
    EXPECT_EQ(codingError([&] { failing.append(concat({first, badMagic})); }), E::invalidMagic());
    EXPECT_EQ(failing.bufferedByteCount(), badMagic.size());
    EXPECT_EQ(codingError([&] { failing.append(first); }), E::invalidMagic());
}

} // namespace
} // namespace orvant
