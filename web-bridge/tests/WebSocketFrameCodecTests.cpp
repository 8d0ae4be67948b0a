/*
 * Pins down the frame codec byte by byte in both directions. Encoding is compared with heads
 * written out by hand, decoding is fed client frames built by maskedFrame. The decoder works on
 * state its caller keeps: complete frames leave the buffer, a partial frame stays in it, and the
 * opcode and payload hold a fragmented message between calls. The tests therefore reuse, copy or
 * renew these three variables according to what they check.
 */
#include "web-bridge/testing/WebTestSupport.h"
#include "web-bridge/websocket/WebSocketFrameCodec.h"
#include "web-bridge/websocket/WebSocketFrameError.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using testing::maskedFrame;
namespace Codec = WebSocketFrameCodec;

// Turns the exception into a value that tests can compare. The return after ADD_FAILURE merely
// satisfies the signature; a test that expects invalidUTF8 still fails when nothing was thrown.
WebSocketFrameError decodeError(Bytes& buffer, std::optional<WebSocketOpcode>& opcode, Bytes& payload,
                                std::uint64_t limit = WebServerLimits().maximumPayloadBytes()) {
    try {
        Codec::decodeClientFrames(buffer, opcode, payload, limit);
    } catch (const WebSocketFrameError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return WebSocketFrameError::invalidUTF8();
}

TEST(WebSocketFrameCodec, EncodesTheShortestLengthForm) {
    struct Case {
        WebSocketOpcode opcode;
        std::size_t length;
        Bytes head;
    };
    // The lengths sit on both sides of each change of form. Up to 125 the second byte is the
    // length itself; 126 to 65535 use the marker 0x7E and two bytes; from 65536 on, 0x7F and eight
    // bytes, where 0x01 0x00 0x00 at the end is 65536. The mask bit stays clear, as these are
    // server frames.
    const Case cases[] = {
        {WebSocketOpcode::text, 0, {0x81, 0x00}},
        {WebSocketOpcode::binary, 125, {0x82, 0x7D}},
        {WebSocketOpcode::binary, 126, {0x82, 0x7E, 0x00, 0x7E}},
        {WebSocketOpcode::binary, 65535, {0x82, 0x7E, 0xFF, 0xFF}},
        {WebSocketOpcode::binary, 65536, {0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}},
        {WebSocketOpcode::close, 0, {0x88, 0x00}},
        {WebSocketOpcode::ping, 0, {0x89, 0x00}},
        {WebSocketOpcode::pong, 3, {0x8A, 0x03}},
    };
    for (const Case& c : cases) {
        Bytes payload(c.length, 0xA5);
        Bytes expected = c.head;
        expected.insert(expected.end(), payload.begin(), payload.end());
        EXPECT_EQ(Codec::encode(c.opcode, payload), expected) << c.length;
        // The channel sends data frames as a separate head and body, so encodeHead must agree with
        // the start of a whole encoded frame.
        EXPECT_EQ(Codec::encodeHead(c.opcode, c.length), c.head) << c.length;
    }
    EXPECT_EQ(Codec::encodeText(""), (Bytes{0x81, 0x00}));
    EXPECT_EQ(Codec::encodeText("hi"), (Bytes{0x81, 0x02, 'h', 'i'}));
}

TEST(WebSocketFrameCodec, AcceptKeyIsTheOneOfRFC6455WhateverBlanksSurroundTheKey) {
    // The accept value is a hash over the key's text, so a single blank left on the key would
    // change the whole result.
    for (const char* key : {"dGhlIHNhbXBsZSBub25jZQ==", "  dGhlIHNhbXBsZSBub25jZQ==\r\n", "\tdGhlIHNhbXBsZSBub25jZQ== "})
        EXPECT_EQ(Codec::computeAcceptKey(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") << key;
}

TEST(WebSocketFrameCodec, PartialFramesWaitInTheBufferUntilTheirLastByte) {
    // Eleven bytes: two of head, four of mask, five of payload. The cuts at 1 and 8 therefore fall
    // inside the head and after the second payload byte.
    const Bytes frame = maskedFrame(0x81, Bytes{'h', 'e', 'l', 'l', 'o'});
    Bytes buffer;
    std::optional<WebSocketOpcode> opcode;
    Bytes payload;
    std::vector<WebSocketMessage> received;
    // One byte, then the head and half the payload, then the rest: only the last read completes it.
    for (auto [from, to] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 8}, {8, frame.size()}}) {
        // Looks at the result of the previous step, so it holds back the check of the last step
        // for after the loop.
        EXPECT_TRUE(received.empty());
        buffer.insert(buffer.end(), frame.begin() + static_cast<long>(from), frame.begin() + static_cast<long>(to));
        received = Codec::decodeClientFrames(buffer, opcode, payload);
    }
    EXPECT_EQ(received, std::vector{WebSocketMessage::text("hello")});
    EXPECT_TRUE(buffer.empty());

    // A frame and a half: one message, the half stays.
    Bytes second = maskedFrame(0x82, Bytes(300, 7));
    buffer = maskedFrame(0x82, Bytes{1, 2});
    buffer.insert(buffer.end(), second.begin(), second.begin() + 100);
    EXPECT_EQ(Codec::decodeClientFrames(buffer, opcode, payload), std::vector{WebSocketMessage::binary({1, 2})});
    EXPECT_EQ(buffer, Bytes(second.begin(), second.begin() + 100));
}

// The buffers hold nothing beyond these two bytes, so a decoder that waited for the mask or
// payload before judging would return no error.
TEST(WebSocketFrameCodec, RefusesBadFramesOnTheirFirstTwoBytes) {
    struct Case {
        Bytes start;
        WebSocketFrameError expected;
    };
    // In 0x05 the mask bit is clear, which is the first case's fault. The others set it (0x80,
    // 0x85), leaving the reserved opcode as the one thing wrong.
    const Case cases[] = {
        {{0x81, 0x05}, WebSocketFrameError::unmaskedClientFrame()},
        {{0x83, 0x85}, WebSocketFrameError::invalidOpcode(3)},
        {{0x87, 0x80}, WebSocketFrameError::invalidOpcode(7)},
        {{0x8B, 0x80}, WebSocketFrameError::invalidOpcode(11)},
        {{0x8F, 0x80}, WebSocketFrameError::invalidOpcode(15)},
    };
    for (const Case& c : cases) {
        Bytes buffer = c.start;
        std::optional<WebSocketOpcode> opcode;
        Bytes payload;
        WebSocketFrameError error = decodeError(buffer, opcode, payload);
        EXPECT_EQ(error, c.expected) << error.description();
    }
    EXPECT_EQ(WebSocketFrameError::invalidOpcode(3).description(), "Invalid WebSocket opcode: 3");
}

TEST(WebSocketFrameCodec, PayloadLimitHoldsForOneFrameAndForGatheredFragments) {
    // Builds a head alone: 0xFF is the mask bit plus marker 127, and the length follows in eight
    // bytes, highest first. Neither mask nor payload is added, so a refusal can rest on the
    // announced length only.
    auto longHead = [](std::uint64_t length) {
        Bytes head{0x82, 0xFF};
        for (int shift = 56; shift >= 0; shift -= 8)
            head.push_back(static_cast<std::uint8_t>(length >> shift));
        return head;
    };
    std::optional<WebSocketOpcode> opcode;
    Bytes payload;
    Bytes atLimit = longHead(WebServerLimits().maximumPayloadBytes());
    EXPECT_TRUE(Codec::decodeClientFrames(atLimit, opcode, payload).empty()); // waits for the payload
    Bytes overLimit = longHead(WebServerLimits().maximumPayloadBytes() + 1);
    // The default limit is 33,554,432 bytes, that is 32 MiB; the error carries the announced
    // length, one more.
    EXPECT_EQ(decodeError(overLimit, opcode, payload), WebSocketFrameError::frameTooLarge(33'554'433));

    // Fragments that pass the limit only together.
    const std::uint64_t limit = 1000;
    // 0x01 is text without the final bit, so 600 bytes are gathered in `payload` and no message
    // comes out. Below, 0x80 is a final continuation.
    Bytes buffer = maskedFrame(0x01, Bytes(600, 'a'));
    EXPECT_TRUE(Codec::decodeClientFrames(buffer, opcode, payload, limit).empty());
    Bytes exact = maskedFrame(0x80, Bytes(400, 'b'));
    // Completing a message clears the state, and the same 600 bytes are needed for a second
    // ending. The copies take 400 more and reach exactly 1000; the originals take 401 and fail
    // with the total, 1001.
    Bytes copyOfPayload = payload;
    std::optional<WebSocketOpcode> copyOfOpcode = opcode;
    EXPECT_EQ(Codec::decodeClientFrames(exact, copyOfOpcode, copyOfPayload, limit).size(), 1u);
    buffer = maskedFrame(0x80, Bytes(401, 'b'));
    EXPECT_EQ(decodeError(buffer, opcode, payload, limit), WebSocketFrameError::frameTooLarge(1001));
}

TEST(WebSocketFrameCodec, ControlFramesBetweenFragmentsComeFirstAndLeaveTheMessageWhole) {
    Bytes buffer = maskedFrame(0x01, Bytes{'a', 'b', 'c'});
    for (const Bytes& frame : {maskedFrame(0x89, Bytes{'p'}), maskedFrame(0x8A, Bytes{}), maskedFrame(0x80, Bytes{'d', 'e'})})
        buffer.insert(buffer.end(), frame.begin(), frame.end());
    std::optional<WebSocketOpcode> opcode;
    Bytes payload;
    // Messages come out in the order they are completed: the ping and pong are whole on arrival,
    // the text only with its last fragment.
    EXPECT_EQ(Codec::decodeClientFrames(buffer, opcode, payload),
              (std::vector{WebSocketMessage::ping({'p'}), WebSocketMessage::pong({}), WebSocketMessage::text("abcde")}));
    // Both are cleared with the finished message; leftovers would run into the next one.
    EXPECT_FALSE(opcode);
    EXPECT_TRUE(payload.empty());

    // A message fragmented across two calls completes with the state kept by the caller, not without.
    Bytes first = maskedFrame(0x02, Bytes{1});
    Bytes last = maskedFrame(0x80, Bytes{2});
    EXPECT_TRUE(Codec::decodeClientFrames(first, opcode, payload).empty());
    EXPECT_EQ(Codec::decodeClientFrames(last, opcode, payload), std::vector{WebSocketMessage::binary({1, 2})});
    // Without kept state this continuation has no first fragment to belong to, which is an error
    // rather than a message of its own.
    Bytes stateless = maskedFrame(0x80, Bytes{2});
    EXPECT_THROW(Codec::decodeClientFrames(stateless), WebSocketFrameError);
}

TEST(WebSocketFrameCodec, DecodesEachKindAsTheStandardSays) {
    struct Case {
        const char* name;
        std::vector<Bytes> frames;
        std::vector<WebSocketMessage> expected;
        std::optional<WebSocketFrameError> error;
    };
    // A status of 1000 (0x03E8) and a reason text, both of which the decoder discards.
    const Bytes closeBody{0x03, 0xE8, 'b', 'y', 'e'};
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so the pair is invalid as
    // text and plain data as binary. 0xF1 is a final text frame (0x81) with the three reserved
    // bits 0x70 added. In the last case the two binary bytes are dropped when the new text
    // fragment arrives.
    const Case cases[] = {
        {"close keeps nothing of its payload", {maskedFrame(0x88, closeBody)}, {WebSocketMessage::close()}, {}},
        {"two frames in order",
         {maskedFrame(0x81, Bytes{'a'}), maskedFrame(0x82, Bytes{9})},
         {WebSocketMessage::text("a"), WebSocketMessage::binary({9})},
         {}},
        {"invalid UTF-8 in text", {maskedFrame(0x81, Bytes{0xC3, 0x28})}, {}, WebSocketFrameError::invalidUTF8()},
        {"the same bytes in binary", {maskedFrame(0x82, Bytes{0xC3, 0x28})}, {WebSocketMessage::binary({0xC3, 0x28})}, {}},
        {"reserved bits ignored", {maskedFrame(0xF1, Bytes{'r'})}, {WebSocketMessage::text("r")}, {}},
        {"a new first fragment replaces one in progress",
         {maskedFrame(0x02, Bytes{1, 1}), maskedFrame(0x01, Bytes{'x'}), maskedFrame(0x80, Bytes{'y'})},
         {WebSocketMessage::text("xy")},
         {}},
    };
    for (const Case& c : cases) {
        Bytes buffer;
        // The frames are joined into one buffer, so a single call must walk through them all.
        for (const Bytes& frame : c.frames)
            buffer.insert(buffer.end(), frame.begin(), frame.end());
        std::optional<WebSocketOpcode> opcode;
        Bytes payload;
        if (c.error) {
            EXPECT_EQ(decodeError(buffer, opcode, payload), *c.error) << c.name;
        } else {
            EXPECT_EQ(Codec::decodeClientFrames(buffer, opcode, payload), c.expected) << c.name;
        }
    }
}

} // namespace
} // namespace orvant
