/*
 * Checks the construction, encoding and decoding of the three authentication messages. Constructor
 * cases expect one refusal text per message, round trips compare a decoded body with the value
 * that produced it, and the failure table decodes bodies that each break a rule. TLVBodyWriter
 * builds the bodies that are incomplete, malformed or reordered, because a constructed challenge
 * or response has already passed its own checks.
 */
#include "protocol/AuthenticationChallenge.h"
#include "protocol/AuthenticationResponse.h"
#include "protocol/AuthenticationResult.h"
#include "protocol/TLVBody.h"
#include "protocol/tests/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace testing_support;
using E = BinaryCodingError;

AuthenticationChallenge sampleChallenge() {
    return AuthenticationChallenge(filled(16, 1), 210'000, filled(32, 2));
}
// Both values are 32 bytes long, so only the differing second arguments, 3 and 4, can make a swap
// of the two fields show up in a round trip.
AuthenticationResponse sampleResponse() {
    return AuthenticationResponse(filled(32, 3), filled(32, 4));
}

TEST(AuthenticationChallengeTest, ConstructorRules) {
    const E refused = E::invalidValue("invalid authentication challenge");
    struct Case {
        std::size_t salt;
        std::uint32_t iterations;
        std::size_t nonce;
        bool accepted;
    };
    // Accepted rows sit on the limits: a 16-byte salt, a 32-byte nonce and 1 to 5,000,000
    // iterations. Each refused row steps outside one limit and keeps the other arguments valid, so
    // a failure points at a single check.
    const Case cases[] = {
        {16, 1, 32, true},     {16, 5'000'000, 32, true}, {16, 0, 32, false},    {16, 5'000'001, 32, false},
        {15, 1000, 32, false}, {17, 1000, 32, false},     {16, 1000, 31, false}, {16, 1000, 33, false},
    };
    for (const Case& c : cases) {
        auto error =
            codingError([&] { AuthenticationChallenge(filled(c.salt), c.iterations, filled(c.nonce)); });
        EXPECT_EQ(error, c.accepted ? std::nullopt : std::optional(refused))
            << c.salt << " " << c.iterations << " " << c.nonce;
    }
}

TEST(AuthenticationResponseTest, ConstructorRules) {
    const E refused = E::invalidValue("invalid authentication response");
    EXPECT_EQ(codingError([] { AuthenticationResponse(filled(32), filled(33)); }), refused);
    EXPECT_EQ(codingError([] { AuthenticationResponse(filled(31), filled(32)); }), refused);
}

TEST(AuthenticationMessagesTest, FixedBodySizesAndRoundTrips) {
    Bytes challenge = sampleChallenge().encodeTLV();
    // Three 8-byte field headers plus the values: 24 + 16 + 4 + 32 = 76.
    EXPECT_EQ(challenge.size(), 76u);
    EXPECT_EQ(AuthenticationChallenge::decodeTLV(challenge), sampleChallenge());
    Bytes response = sampleResponse().encodeTLV();
    EXPECT_EQ(response.size(), 80u);
    EXPECT_EQ(AuthenticationResponse::decodeTLV(response), sampleResponse());
    for (bool accepted : {true, false}) {
        AuthenticationResult result(accepted, accepted ? 0 : 2000);
        // Two headers, one byte and a u32 make 21 for both outcomes, since a zero second field is
        // still written.
        EXPECT_EQ(result.encodeTLV().size(), 21u);
        EXPECT_EQ(AuthenticationResult::decodeTLV(result.encodeTLV()), result);
    }
    EXPECT_EQ(AuthenticationResult(true, 0).encodeTLV(),
              hex("00 01 00 00 00 00 00 01 01 00 02 00 00 00 00 00 04 00 00 00 00"));
}

TEST(AuthenticationMessagesTest, DecodeFailuresInLookupOrder) {
    auto challenge = decodingTLV<AuthenticationChallenge>;
    auto response = decodingTLV<AuthenticationResponse>;
    auto result = decodingTLV<AuthenticationResult>;
    // Fields are taken in id order, and each is converted before the next is looked up. A 3-byte
    // iterations field therefore gives truncated although id 3 is missing too, and an accepted
    // byte of 2 is refused before the missing id 2 is noticed. A 15-byte salt or 33-byte proof
    // passes the lookup and fails with the constructor's text.
    const DecodeCase cases[] = {
        {"empty challenge", challenge({}), E::malformedField(1)},
        {"empty response", response({}), E::malformedField(1)},
        {"empty result", result({}), E::malformedField(1)},
        {"challenge repeats id 2",
         challenge(TLVBodyWriter()
                       .addBytes(1, filled(16))
                       .addUInt32(2, 9)
                       .addUInt32(2, 9)
                       .addBytes(3, filled(32))
                       .encode()),
         E::malformedField(2)},
        {"3-byte iterations before missing id 3",
         challenge(TLVBodyWriter().addBytes(1, filled(16)).addBytes(2, hex("00 00 01")).encode()),
         E::truncated()},
        {"5-byte iterations",
         challenge(TLVBodyWriter().addBytes(1, filled(16)).addBytes(2, filled(5)).encode()),
         E::invalidValue("expected u32")},
        {"missing nonce", challenge(TLVBodyWriter().addBytes(1, filled(16)).addUInt32(2, 9).encode()),
         E::malformedField(3)},
        {"short salt",
         challenge(TLVBodyWriter().addBytes(1, filled(15)).addUInt32(2, 9).addBytes(3, filled(32)).encode()),
         E::invalidValue("invalid authentication challenge")},
        {"missing proof", response(TLVBodyWriter().addBytes(1, filled(32)).encode()), E::malformedField(2)},
        {"33-byte proof", response(TLVBodyWriter().addBytes(1, filled(32)).addBytes(2, filled(33)).encode()),
         E::invalidValue("invalid authentication response")},
        {"accepted byte 2", result(TLVBodyWriter().addUInt8(1, 2).addUInt32(2, 0).encode()),
         E::invalidValue("authentication result must be zero or one")},
        {"accepted byte 2 before missing retry", result(TLVBodyWriter().addUInt8(1, 2).encode()),
         E::invalidValue("authentication result must be zero or one")},
        {"two-byte accepted", result(TLVBodyWriter().addUInt16(1, 1).addUInt32(2, 0).encode()),
         E::invalidValue("expected u8")},
        {"missing retry", result(TLVBodyWriter().addUInt8(1, 1).encode()), E::malformedField(2)},
    };
    expectCodingErrors(cases);
}

TEST(AuthenticationMessagesTest, UnknownFieldsAndFieldOrderDoNotMatter) {
    // Ids arrive as 3, 9, 2, 1, and the message has no field 9: decoding must search by id and
    // skip strangers.
    Bytes challenge = TLVBodyWriter()
                          .addBytes(3, sampleChallenge().serverNonce())
                          .addUInt8(9, 0)
                          .addUInt32(2, sampleChallenge().iterations())
                          .addBytes(1, sampleChallenge().salt())
                          .encode();
    EXPECT_EQ(AuthenticationChallenge::decodeTLV(challenge), sampleChallenge());
    // A TLV body carries no overall count or length, so joining two encoded bodies gives one valid
    // body holding the fields of both.
    Bytes response = concat({sampleResponse().encodeTLV(), TLVBodyWriter().addUInt8(9, 1).encode()});
    EXPECT_EQ(AuthenticationResponse::decodeTLV(response), sampleResponse());
    Bytes result = TLVBodyWriter().addUInt32(2, 2000).addBytes(9, {}).addUInt8(1, 0).encode();
    EXPECT_EQ(AuthenticationResult::decodeTLV(result), AuthenticationResult(false, 2000));
}

} // namespace
} // namespace orvant
