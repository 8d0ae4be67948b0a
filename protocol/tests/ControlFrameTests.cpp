/*
 * Tests control frames as single values and as a stream. A frame is a 20-byte header followed by
 * its payload; ControlFrame::decode takes exactly one frame, while ControlStreamDecoder collects
 * chunks and returns the frames that each append completes. Malformed headers are assembled by the
 * header helper, and valid frames come from ControlFrame itself. The stream tests depend on call
 * order, because the decoder keeps unfinished bytes, and also its first error, from one append to
 * the next.
 */
#include "protocol/ByteCursor.h"
#include "protocol/ByteWriter.h"
#include "protocol/ControlFrame.h"
#include "protocol/ControlStreamDecoder.h"
#include "protocol/tests/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvant {
namespace {

using namespace testing_support;
using E = BinaryCodingError;

// magic, version, code, flags, header length, payload length, sequence
Bytes header(const std::string& version, const std::string& code, const std::string& flags,
             const std::string& headerLength, std::uint32_t payloadLength, const std::string& sequence) {
    // The payload length is a number so that limits can be stated directly. The other arguments
    // are hex text, which lets a case hold values that ControlFrame would not write, such as a
    // header length of 21.
    ByteWriter length;
    length.append(payloadLength);
    return concat({hex("4f 56 54 4c " + version + " " + code + " " + flags + " " + headerLength),
                   length.bytes(), hex(sequence)});
}

Bytes frameBytes(ControlMessageType type, std::uint32_t sequence, Bytes payload) {
    return ControlFrame(type, 0, sequence, std::move(payload)).encode();
}

TEST(ControlMessageTypeTest, MapsKnownCodesOnly) {
    EXPECT_EQ(controlMessageTypeFromRawValue(0x01), ControlMessageType::clientHello);
    EXPECT_EQ(controlMessageTypeFromRawValue(0x51), ControlMessageType::setViewOnly);
    EXPECT_EQ(controlMessageTypeFromRawValue(0xFF), ControlMessageType::error);
    for (std::uint16_t unknown : {0x00, 0x06, 0x14, 0x99, 0xF2, 0x100}) {
        EXPECT_FALSE(controlMessageTypeFromRawValue(unknown)) << unknown;
    }
}

TEST(ControlFrameTest, EncodesTheTwentyByteHeaderBeforeThePayload) {
    ControlFrame frame(ControlMessageType::sessionOffer, 0xA1B2, 0x01020304, hex("de ad"));
    // After the four magic bytes come version 1.0, code 0x0011, flags a1b2, header length 0x14
    // (20), payload length 2 and the sequence. All numbers are big-endian.
    EXPECT_EQ(frame.encode(), hex("4f 56 54 4c 01 00 00 11 a1 b2 00 14 00 00 00 02 01 02 03 04 de ad"));
    EXPECT_EQ(ControlFrame::decode(frame.encode()), frame);

    ControlFrame empty(ControlMessageType::sessionAccept, 0, 0, {});
    EXPECT_EQ(empty.encode().size(), 20u);
    EXPECT_EQ(empty.header().payloadLength, 0u);
}

TEST(ControlFrameTest, PayloadCapWhenBuilding) {
    EXPECT_NO_THROW(
        ControlFrame(ControlMessageType::fileTransfer, 0, 0, filled(ControlHeader::maximumPayloadBytes)));
    EXPECT_EQ(codingError([] {
                  ControlFrame(ControlMessageType::fileTransfer, 0, 0,
                               filled(ControlHeader::maximumPayloadBytes + 1));
              }),
              E::payloadTooLarge(16'777'217));
}

TEST(ControlFrameTest, HeaderChecksInWireOrder) {
    struct Case {
        const char* name;
        Bytes bytes;
        E expected;
    };
    // Several rows break two rules at once to fix which check wins: magic, then version, header
    // length and payload length. Version 0.0 with header length 21, for instance, reports the
    // version. A payload length of 16,777,217 is refused as too large although no payload follows,
    // so the cap is tested before the missing bytes are noticed.
    const Case cases[] = {
        {"wrong magic", concat({hex("4f 56 54 4d"), Bytes(16, 0)}), E::invalidMagic()},
        {"wrong magic beats version", concat({hex("00 00 00 00 02 05"), Bytes(14, 0)}), E::invalidMagic()},
        {"major 2 minor 5", header("02 05", "00 01", "00 00", "00 14", 0, "00 00 00 00"),
         E::unsupportedVersion(2, 5)},
        {"version beats header length", header("00 00", "00 01", "00 00", "00 15", 0, "00 00 00 00"),
         E::unsupportedVersion(0, 0)},
        {"header length 21", header("01 00", "00 01", "00 00", "00 15", 0, "00 00 00 00"),
         E::invalidHeaderLength(21)},
        {"header length beats payload length",
         header("01 00", "00 01", "00 00", "00 00", 0xFFFFFFFF, "00 00 00 00"), E::invalidHeaderLength(0)},
        {"payload over 16 MiB", header("01 00", "00 01", "00 00", "00 14", 16'777'217, "00 00 00 00"),
         E::payloadTooLarge(16'777'217)},
        {"short header", hex("4f 56 54 4c 01 00 00 01 00"), E::truncated()},
        {"short magic", hex("4f 56"), E::truncated()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codingError([&] { ControlFrame::decode(c.bytes); }), c.expected) << c.name;
    }
}

TEST(ControlFrameTest, AcceptsAnyMinorVersionFlagsAndCode) {
    Bytes bytes = concat({header("01 07", "00 99", "ff ff", "00 14", 1, "ff ff ff fe"), hex("42")});
    ControlFrame frame = ControlFrame::decode(bytes);
    // Only the major version is restricted. The header keeps the code as a raw number, so 0x99
    // survives decoding and encoding although no ControlMessageType matches it.
    EXPECT_EQ(frame.header(), (ControlHeader{1, 7, 0x99, 0xFFFF, 1, 0xFFFFFFFE}));
    EXPECT_EQ(frame.payload(), hex("42"));
    EXPECT_FALSE(controlMessageTypeFromRawValue(frame.header().type));
    EXPECT_EQ(frame.encode(), bytes);
}

TEST(ControlFrameTest, DecodeWantsExactlyOneFrame) {
    Bytes bytes = frameBytes(ControlMessageType::ping, 3, hex("01 02 03"));
    Bytes longer = concat({bytes, hex("00")});
    EXPECT_EQ(codingError([&] { ControlFrame::decode(longer); }),
              E::invalidValue("trailing bytes after control frame"));
    // With one payload byte cut off, the header still announces 3 bytes and only 2 are left.
    Bytes shorter(bytes.begin(), bytes.end() - 1);
    EXPECT_EQ(codingError([&] { ControlFrame::decode(shorter); }), E::truncated());
}

TEST(ControlFrameTest, HeaderDecodeAdvancesTheCursorByTwenty) {
    Bytes bytes = frameBytes(ControlMessageType::pong, 9, hex("aa"));
    ByteCursor cursor(bytes);
    ControlHeader decoded = ControlHeader::decode(cursor);
    EXPECT_EQ(cursor.offset(), 20);
    EXPECT_EQ(decoded.sequence, 9u);
}

TEST(ControlFrameTest, JsonBuilders) {
    ControlFrame viewOnly = ControlFrame::setViewOnly(true, 7);
    EXPECT_EQ(viewOnly.header().type, 0x51);
    EXPECT_EQ(viewOnly.header().sequence, 7u);
    EXPECT_EQ(viewOnly.header().flags, 0);
    std::string viewOnlyText(viewOnly.payload().begin(), viewOnly.payload().end());
    EXPECT_EQ(nlohmann::json::parse(viewOnlyText), nlohmann::json({{"viewOnly", true}}));
    // Neither the key nor the value contains a space, so finding one would mean that the JSON is
    // no longer written in compact form.
    EXPECT_EQ(viewOnlyText.find(' '), std::string::npos);

    ControlFrame restart = ControlFrame::authRestart("ann", "p\"w \xC3\xA9", 4, false);
    EXPECT_EQ(restart.header().type, 0x50);
    EXPECT_EQ(restart.header().sequence, 4u);
    nlohmann::json parsed = nlohmann::json::parse(restart.payload());
    EXPECT_EQ(parsed,
              nlohmann::json({{"username", "ann"}, {"password", "p\"w \xC3\xA9"}, {"reopenWindows", false}}));
    // A text the JSON writer cannot carry fails with the writer's own error.
    EXPECT_THROW(ControlFrame::authRestart("\xFF", "pw", 1, true), nlohmann::json::type_error);
}

TEST(ControlStreamDecoderTest, WaitsForWholeFrames) {
    ControlStreamDecoder decoder;
    Bytes frame = frameBytes(ControlMessageType::requestKeyFrame, 1, {});
    // Nineteen bytes are one short of a header, so nothing can be decoded yet. With an empty
    // payload, the twentieth byte completes both the header and the frame.
    EXPECT_TRUE(decoder.append(ByteView(frame).first(19)).empty());
    EXPECT_EQ(decoder.bufferedByteCount(), 19u);
    std::vector<ControlFrame> frames = decoder.append(ByteView(frame).subspan(19));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].encode(), frame);
    EXPECT_EQ(decoder.bufferedByteCount(), 0u);
}

TEST(ControlStreamDecoderTest, ByteAtATimeDeliversOnTheLastByte) {
    Bytes frame = frameBytes(ControlMessageType::clipboardData, 42, hex("01 02 03 04 05"));
    ControlStreamDecoder decoder;
    // Stops before the last byte; writing i + 1 on the left avoids subtracting from an unsigned
    // size.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        EXPECT_TRUE(decoder.append(ByteView(frame).subspan(i, 1)).empty()) << i;
    }
    std::vector<ControlFrame> frames = decoder.append(ByteView(frame).last(1));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], ControlFrame::decode(frame));
}

TEST(ControlStreamDecoderTest, TwoAndAHalfFramesInOneChunk) {
    Bytes first = frameBytes(ControlMessageType::ping, 1, hex("aa"));
    Bytes second = frameBytes(ControlMessageType::pong, 2, {});
    Bytes third = frameBytes(ControlMessageType::ping, 3, hex("01 02 03 04"));
    // The third frame has 24 bytes, so the cut at 12 falls inside its header. The first two frames
    // leave the buffer once decoded, and just these 12 bytes remain for the next append.
    std::size_t half = third.size() / 2;
    ControlStreamDecoder decoder;
    std::vector<ControlFrame> frames =
        decoder.append(concat({first, second, Bytes(third.begin(), third.begin() + half)}));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header().sequence, 1u);
    EXPECT_EQ(frames[1].header().sequence, 2u);
    EXPECT_EQ(decoder.bufferedByteCount(), half);
    frames = decoder.append(Bytes(third.begin() + half, third.end()));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload(), hex("01 02 03 04"));
}

TEST(ControlStreamDecoderTest, OversizedHeaderFailsBeforeItsPayload) {
    ControlStreamDecoder accepted;
    // Exactly 16 MiB is allowed, so the decoder keeps the 20 header bytes and waits for the
    // payload.
    EXPECT_TRUE(
        accepted.append(header("01 00", "00 41", "00 00", "00 14", 16'777'216, "00 00 00 00")).empty());
    EXPECT_EQ(accepted.bufferedByteCount(), 20u);

    ControlStreamDecoder refused;
    Bytes tooLarge = header("01 00", "00 41", "00 00", "00 14", 16'777'217, "00 00 00 00");
    EXPECT_TRUE(refused.append(ByteView(tooLarge).first(19)).empty());
    // The twentieth byte completes the header and triggers the refusal at once, so no payload has
    // to be buffered first.
    EXPECT_EQ(codingError([&] { refused.append(ByteView(tooLarge).last(1)); }),
              E::payloadTooLarge(16'777'217));
}

TEST(ControlStreamDecoderTest, ErrorIsStickyAndDropsTheChunksEarlierFrame) {
    Bytes valid = frameBytes(ControlMessageType::ping, 1, hex("aa"));
    Bytes badHeader = header("02 00", "00 01", "00 00", "00 14", 0, "00 00 00 00");
    ControlStreamDecoder decoder;
    EXPECT_EQ(codingError([&] { decoder.append(concat({valid, badHeader})); }), E::unsupportedVersion(2, 0));
    // The valid frame has left the buffer but was never returned, because the append that decoded
    // it threw. The count of 20 is the bad header alone.
    EXPECT_EQ(decoder.bufferedByteCount(), badHeader.size());
    // A valid frame or an empty chunk gets the stored error again; reading on requires a new
    // decoder.
    EXPECT_EQ(codingError([&] { decoder.append(valid); }), E::unsupportedVersion(2, 0));
    EXPECT_EQ(codingError([&] { decoder.append({}); }), E::unsupportedVersion(2, 0));
}

} // namespace
} // namespace orvant
