/*
 * Checks the handshake messages at two levels: what their constructors refuse, and how their TLV
 * bodies encode and decode. Valid samples are encoded, compared with known sizes or field values
 * and decoded back. For the failures, bodies are built field by field or altered in one place, and
 * the expected error shows which check the decoder reaches first. Constructor rules apply to
 * decoded values too, so a well-formed body can still end in an "invalid ..." error.
 */
#include "protocol/ClientHello.h"
#include "protocol/OrvantVersion.h"
#include "protocol/ServerHello.h"
#include "protocol/SessionOffer.h"
#include "protocol/SessionReady.h"
#include "protocol/TLVBody.h"
#include "protocol/tests/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace testing_support;
using E = BinaryCodingError;
using Kind = SessionReady::DisplayKind;
using Input = SessionReady::InputAvailability;

// Meets the product rule, since 1280 x 2 = 2560 and 800 x 2 = 1600. A test that alters one field
// therefore introduces just that one fault.
SessionOffer sampleOffer() {
    return SessionOffer(2560, 1600, 1280, 800, 2, 30, VideoCodec::h264, 20'000);
}
MediaSessionBinding sampleBinding() {
    return MediaSessionBinding(filled(16, 5), filled(32, 6));
}
SessionReady sampleReady() {
    return SessionReady(sampleBinding(), 49'400, 1, Kind::virtualDisplay, Input::available);
}

// Starts from the valid sample and replaces one field, or drops it when value is nullopt, leaving
// the other fields as they were.
Bytes offerBody(std::uint16_t id, std::optional<Bytes> value) {
    return withField(sampleOffer().encodeTLV(), id, std::move(value));
}

// The expected texts are built from the version and build ID, so changing either needs no edit
// here.
TEST(OrvantVersionTest, DisplayFormsAgreeWithTheVersion) {
    EXPECT_EQ(OrvantVersion::shortString, "v" + std::string(OrvantVersion::current));
    EXPECT_EQ(OrvantVersion::fullString,
              std::string(OrvantVersion::shortString) + " (" + std::string(OrvantVersion::buildId) + ")");
}

TEST(ClientHelloTest, NameRulesCountUTF8Bytes) {
    const E refused = E::invalidValue("invalid client hello");
    std::string twoByteCharacters;
    // 128 characters of two bytes each make 256 bytes, one over the limit of 255, although the
    // character count is far below it.
    for (int i = 0; i < 128; ++i) {
        twoByteCharacters += "\xC3\xA9";
    }
    struct Case {
        std::string name;
        std::optional<Bytes> token;
        bool accepted;
    };
    // A missing token is accepted, but a present one of 31 or 0 bytes is refused: an empty token
    // does not count as missing. The last name is a single byte that is not valid UTF-8.
    const Case cases[] = {
        {std::string(255, 'a'), std::nullopt, true},
        {std::string(256, 'a'), std::nullopt, false},
        {"", std::nullopt, false},
        {twoByteCharacters, std::nullopt, false},
        {"viewer", filled(32), true},
        {"viewer", filled(31), false},
        {"viewer", Bytes{}, false},
        {"\xFF", std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto error = codingError([&] { ClientHello(c.name, c.token); });
        EXPECT_EQ(error, c.accepted ? std::nullopt : std::optional(refused)) << c.name.size();
    }
}

// One argument is wrong at a time: an instance value one byte short of 16, an empty name, and a
// name one byte over 255.
TEST(ServerHelloTest, ConstructorRules) {
    const E refused = E::invalidValue("invalid server hello");
    EXPECT_EQ(codingError([] { ServerHello("host", filled(15)); }), refused);
    EXPECT_EQ(codingError([] { ServerHello("", filled(16)); }), refused);
    EXPECT_EQ(codingError([] { ServerHello(std::string(256, 'h'), filled(16)); }), refused);
}

TEST(SessionOfferTest, ConstructorRules) {
    struct Case {
        const char* name;
        std::uint32_t pixelWidth, pixelHeight, logicalWidth, logicalHeight;
        std::uint16_t scale, framesPerSecond;
        std::uint32_t bitrate;
        bool accepted;
    };
    // Rows whose product matches isolate the other rules. With 960 x 3 = 2880 and 540 x 3 = 1620,
    // only the scale itself can be refused, and 0 x 1 = 0 leaves only the zero size. The first row
    // accepts 60 frames per second, right beside the refused 61.
    const Case cases[] = {
        {"smallest", 1, 1, 1, 1, 1, 60, 1, true},
        {"pixel width off by one", 1921, 1080, 960, 540, 2, 30, 1, false},
        {"scale 3", 2880, 1620, 960, 540, 3, 30, 1, false},
        {"frame rate 0", 1920, 1080, 1920, 1080, 1, 0, 1, false},
        {"frame rate 61", 1920, 1080, 1920, 1080, 1, 61, 1, false},
        {"bitrate 0", 1920, 1080, 1920, 1080, 1, 30, 0, false},
        {"zero size", 0, 0, 0, 0, 1, 30, 1, false},
        // 2^31 * 2 and (2^31 + 1) * 2 wrap to 0 and 2 in 32 bits; the comparison must not.
        {"product wraps to zero", 0, 2, 0x80000000u, 1, 2, 30, 1, false},
        {"product wraps to the pixel size", 2, 2, 0x80000001u, 1, 2, 30, 1, false},
    };
    for (const Case& c : cases) {
        auto error = codingError([&] {
            SessionOffer(c.pixelWidth, c.pixelHeight, c.logicalWidth, c.logicalHeight, c.scale,
                         c.framesPerSecond, VideoCodec::hevc, c.bitrate);
        });
        EXPECT_EQ(error, c.accepted ? std::nullopt : std::optional(E::invalidValue("invalid session offer")))
            << c.name;
    }
}

TEST(SessionReadyTest, ConstructorRules) {
    const E refused = E::invalidValue("invalid session ready");
    // Unspecified is a valid value for both enumerations, so these refusals come from the zero
    // port and, in the next check, from the zero that follows the port.
    EXPECT_EQ(codingError([] { SessionReady(sampleBinding(), 0, 1, Kind::unspecified, Input::unspecified); }),
              refused);
    EXPECT_EQ(codingError([] { SessionReady(sampleBinding(), 1, 0, Kind::unspecified, Input::unspecified); }),
              refused);
    // A raw value outside the enumeration gives an empty result, which lets the decoder report its
    // own error for it.
    EXPECT_FALSE(SessionReady::displayKindFromRawValue(3));
    EXPECT_EQ(SessionReady::inputAvailabilityFromRawValue(2), Input::accessibilityPermissionDenied);
}

TEST(HandshakeMessagesTest, BodySizesAndRoundTrips) {
    // A field costs 8 bytes besides its value. The offer has 8 fields with 25 value bytes, so 64 +
    // 25 = 89; the ready message has 6 fields with 56 value bytes, so 48 + 56 = 104.
    EXPECT_EQ(sampleOffer().encodeTLV().size(), 89u);
    EXPECT_EQ(SessionOffer::decodeTLV(sampleOffer().encodeTLV()), sampleOffer());
    EXPECT_EQ(sampleReady().encodeTLV().size(), 104u);
    EXPECT_EQ(SessionReady::decodeTLV(sampleReady().encodeTLV()), sampleReady());
    for (const ClientHello& hello :
         {ClientHello("Ann's viewer \xE2\x9C\x93", std::nullopt), ClientHello("v", filled(32))}) {
        EXPECT_EQ(ClientHello::decodeTLV(hello.encodeTLV()), hello);
    }
    ServerHello server("studio-host", filled(16, 9));
    EXPECT_EQ(ServerHello::decodeTLV(server.encodeTLV()), server);
    // The field ID takes two bytes, then come two zero bytes, a four-byte length and the value.
    // The missing token adds nothing to the body.
    EXPECT_EQ(ClientHello("ab", std::nullopt).encodeTLV(), hex("00 01 00 00 00 00 00 02 61 62"));
}

// The session ID and the token are fields 1 and 2 of the message itself, not one nested 48-byte
// value. Their different fill bytes show that they are not swapped.
TEST(HandshakeMessagesTest, SessionReadyBodyFlattensTheBinding) {
    TLVFieldMap fields(sampleReady().encodeTLV());
    EXPECT_EQ(Bytes(fields.require(1).begin(), fields.require(1).end()), filled(16, 5));
    EXPECT_EQ(Bytes(fields.require(2).begin(), fields.require(2).end()), filled(32, 6));
    EXPECT_EQ(fields.requireUInt16(3), 49'400);
    EXPECT_EQ(fields.requireUInt32(4), 1u);
    EXPECT_EQ(fields.requireUInt8(5), 1);
    EXPECT_EQ(fields.requireUInt8(6), 1);
}

TEST(HandshakeMessagesTest, DecodeFailuresInLookupOrder) {
    auto client = decodingTLV<ClientHello>;
    auto server = decodingTLV<ServerHello>;
    auto offer = decodingTLV<SessionOffer>;
    auto ready = decodingTLV<SessionReady>;
    // Valid fields 1 to 4. A bad field 5 or 6 appended to them is then the only fault in the body.
    Bytes readyFields14 = TLVBodyWriter()
                              .addBytes(1, filled(16))
                              .addBytes(2, filled(32))
                              .addUInt16(3, 1)
                              .addUInt32(4, 1)
                              .encode();
    // Errors follow the order of lookups, not of field IDs. The offer reads its codec, field 7,
    // first, so an unknown codec is reported even with fields 1 to 6 missing. The ready message
    // judges the display kind before it looks for the binding, and builds the binding before it
    // looks for the port. Constructor rules come last: the bad product is 0x0a01 = 2561 against
    // 1280 x 2 = 2560.
    const DecodeCase cases[] = {
        {"client empty", client({}), E::malformedField(1)},
        {"client name 0xFF", client(TLVBodyWriter().addBytes(1, hex("ff")).encode()),
         E::invalidValue("client name is not UTF-8")},
        {"client 31-byte token", client(TLVBodyWriter().addText(1, "v").addBytes(2, filled(31)).encode()),
         E::invalidValue("invalid client hello")},
        {"client repeated name", client(TLVBodyWriter().addText(1, "v").addText(1, "v").encode()),
         E::malformedField(1)},
        {"server no instance", server(TLVBodyWriter().addText(1, "host").encode()), E::malformedField(2)},
        {"server name not UTF-8", server(TLVBodyWriter().addBytes(1, hex("c3 28")).encode()),
         E::invalidValue("server name is not UTF-8")},
        {"server short instance", server(TLVBodyWriter().addText(1, "host").addBytes(2, filled(15)).encode()),
         E::invalidValue("invalid server hello")},
        {"offer codec 3 alone", offer(TLVBodyWriter().addUInt8(7, 3).encode()),
         E::invalidValue("unsupported offer codec")},
        {"offer without codec", offer(offerBody(7, std::nullopt)), E::malformedField(7)},
        {"offer without codec, nothing else", offer(TLVBodyWriter().addUInt8(9, 1).encode()),
         E::malformedField(7)},
        {"offer two-byte codec", offer(offerBody(7, hex("00 01"))), E::invalidValue("expected u8")},
        {"offer missing id 4", offer(offerBody(4, std::nullopt)), E::malformedField(4)},
        {"offer 4-byte scale", offer(offerBody(5, hex("00 00 00 02"))), E::invalidValue("expected u16")},
        {"offer missing bitrate", offer(offerBody(8, std::nullopt)), E::malformedField(8)},
        {"offer bad product", offer(offerBody(1, hex("00 00 0a 01"))),
         E::invalidValue("invalid session offer")},
        {"ready kind 3", ready(concat({readyFields14, TLVBodyWriter().addUInt8(5, 3).encode()})),
         E::invalidValue("unsupported session display kind")},
        {"ready kind 3 before missing binding", ready(TLVBodyWriter().addUInt8(5, 3).encode()),
         E::invalidValue("unsupported session display kind")},
        {"ready input 3", ready(concat({readyFields14, TLVBodyWriter().addUInt8(6, 3).encode()})),
         E::invalidValue("unsupported session input availability")},
        {"ready empty", ready({}), E::malformedField(1)},
        {"ready short session ID",
         ready(TLVBodyWriter().addBytes(1, filled(15)).addBytes(2, filled(32)).encode()),
         E::invalidValue("media session ID must be 16 bytes")},
        {"ready short token", ready(TLVBodyWriter().addBytes(1, filled(16)).addBytes(2, filled(31)).encode()),
         E::invalidValue("media bind token must be 32 bytes")},
        {"ready missing port",
         ready(TLVBodyWriter().addBytes(1, filled(16)).addBytes(2, filled(32)).encode()),
         E::malformedField(3)},
        {"ready port 0",
         ready(TLVBodyWriter()
                   .addBytes(1, filled(16))
                   .addBytes(2, filled(32))
                   .addUInt16(3, 0)
                   .addUInt32(4, 1)
                   .encode()),
         E::invalidValue("invalid session ready")},
    };
    expectCodingErrors(cases);
}

// Leaving out an optional field is no error: the token stays empty and both enumerations become
// unspecified. A value that is present but unknown is refused instead, as the table of decode
// failures shows.
TEST(HandshakeMessagesTest, OptionalFieldsDecodeToTheirDefaults) {
    EXPECT_EQ(ClientHello::decodeTLV(TLVBodyWriter().addText(1, "v").encode()),
              ClientHello("v", std::nullopt));
    // Fields in descending order, without kind and input availability.
    Bytes ready = TLVBodyWriter()
                      .addUInt32(4, 7)
                      .addUInt16(3, 1)
                      .addBytes(2, sampleBinding().token())
                      .addBytes(1, sampleBinding().sessionID())
                      .encode();
    EXPECT_EQ(SessionReady::decodeTLV(ready),
              SessionReady(sampleBinding(), 1, 7, Kind::unspecified, Input::unspecified));
}

} // namespace
} // namespace orvant
