/*
 * Tests how a media connection is tied to a session and how its packets are kept in order. A
 * binding of session ID and token is encoded into a bind packet, which the bind validator accepts
 * once and then treats as used up. The sequence validator keeps the last accepted number of each
 * stream. Both validators hold state, so the order of the accept calls within a test matters.
 */
#include "protocol/MediaBindValidator.h"
#include "protocol/MediaSequenceError.h"
#include "protocol/MediaSequenceValidator.h"
#include "protocol/MediaSessionBinding.h"
#include "protocol/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace testing_support;
using Case = MediaBindValidationError::Case;

// The two parts have different fill bytes, so a swapped order would show up in the encoded form.
MediaSessionBinding sampleBinding() {
    return MediaSessionBinding(filled(16, 0x11), filled(32, 0x22));
}

// Gives the reason for a refusal, or nullopt when the packet is accepted. The validator is taken
// by reference because an accepted packet changes it for later calls.
std::optional<Case> bindFailure(MediaBindValidator& validator, const MediaPacket& packet) {
    std::optional<MediaBindValidationError> error =
        errorOf<MediaBindValidationError>([&] { validator.accept(packet); });
    return error ? std::optional(error->errorCase()) : std::nullopt;
}

TEST(MediaSessionBindingTest, ValidatesLengthsSessionIDFirst) {
    // Both lengths are wrong here, and the session ID is the one reported. The next check needs a
    // valid ID to reach the token rule.
    EXPECT_EQ(codingError([] { MediaSessionBinding(filled(15), filled(31)); }),
              BinaryCodingError::invalidValue("media session ID must be 16 bytes"));
    EXPECT_EQ(codingError([] { MediaSessionBinding(filled(16), filled(33)); }),
              BinaryCodingError::invalidValue("media bind token must be 32 bytes"));
}

TEST(MediaSessionBindingTest, WireFormIsSessionIDThenToken) {
    MediaSessionBinding binding = sampleBinding();
    Bytes bytes = binding.encode();
    EXPECT_EQ(bytes, concat({filled(16, 0x11), filled(32, 0x22)}));
    EXPECT_EQ(MediaSessionBinding::decode(bytes), binding);
    // The valid size is 16 + 32 = 48 bytes. One byte less or more fails with the decoder's own
    // message, not with the one for a short ID or token.
    for (std::size_t size : {0, 47, 49}) {
        EXPECT_EQ(codingError([&] { MediaSessionBinding::decode(filled(size)); }),
                  BinaryCodingError::invalidValue("malformed media session binding"));
    }
    MediaPacket packet = binding.packet(0);
    EXPECT_EQ(packet, MediaPacket(MediaPacketType::bind, {}, 0, 0, 0, 0, bytes));
}

TEST(MediaBindValidatorTest, AcceptsTheExpectedBindOnce) {
    MediaBindValidator validator(sampleBinding());
    EXPECT_FALSE(validator.tokenConsumed());
    EXPECT_EQ(bindFailure(validator, sampleBinding().packet(0)), std::nullopt);
    EXPECT_TRUE(validator.tokenConsumed());
    EXPECT_EQ(bindFailure(validator, sampleBinding().packet(0)), Case::tokenAlreadyConsumed);
    // Once consumed, even a malformed packet is reported as a replay.
    EXPECT_EQ(bindFailure(validator, sampleBinding().packet(1)), Case::tokenAlreadyConsumed);
}

TEST(MediaBindValidatorTest, RefusalsLeaveTheValidatorWaiting) {
    Bytes payload = sampleBinding().encode();
    // The flipped bits sit at the two ends of the payload, so a comparison that skipped the first
    // or last byte would fail the test.
    Bytes wrongToken = payload;
    wrongToken.back() ^= 1;
    Bytes wrongSession = payload;
    wrongSession.front() ^= 1;
    struct Refusal {
        const char* name;
        MediaPacket packet;
        Case expected;
    };
    // A packet of the wrong shape, be it type, flags, stream, sequence, timing or payload size, is
    // malformedPacket. Only a well-formed bind with the wrong ID or token is rejected.
    const Refusal refusals[] = {
        {"sequence 1", sampleBinding().packet(1), Case::malformedPacket},
        {"bindAccepted type", MediaPacket(MediaPacketType::bindAccepted, {}, 0, 0, 0, 0, payload),
         Case::malformedPacket},
        {"key frame flag",
         MediaPacket(MediaPacketType::bind, MediaPacketFlags::keyFrame, 0, 0, 0, 0, payload),
         Case::malformedPacket},
        {"stream 1", MediaPacket(MediaPacketType::bind, {}, 1, 0, 0, 0, payload), Case::malformedPacket},
        {"time 1", MediaPacket(MediaPacketType::bind, {}, 0, 0, 1, 0, payload), Case::malformedPacket},
        {"duration 1", MediaPacket(MediaPacketType::bind, {}, 0, 0, 0, 1, payload), Case::malformedPacket},
        {"47 bytes", MediaPacket(MediaPacketType::bind, {}, 0, 0, 0, 0, filled(47)), Case::malformedPacket},
        {"49 bytes", MediaPacket(MediaPacketType::bind, {}, 0, 0, 0, 0, filled(49)), Case::malformedPacket},
        {"token last byte", MediaPacket(MediaPacketType::bind, {}, 0, 0, 0, 0, wrongToken), Case::rejected},
        {"session first byte", MediaPacket(MediaPacketType::bind, {}, 0, 0, 0, 0, wrongSession),
         Case::rejected},
    };
    // One validator takes all the refusals in turn and must still accept the right packet at the
    // end, which shows that a failed attempt does not use up the token.
    MediaBindValidator validator(sampleBinding());
    for (const Refusal& refusal : refusals) {
        EXPECT_EQ(bindFailure(validator, refusal.packet), refusal.expected) << refusal.name;
        EXPECT_FALSE(validator.tokenConsumed()) << refusal.name;
    }
    EXPECT_EQ(bindFailure(validator, sampleBinding().packet(0)), std::nullopt);
}

TEST(MediaBindValidationErrorTest, TextIsTheCaseName) {
    EXPECT_STREQ(MediaBindValidationError(Case::tokenAlreadyConsumed).what(), "tokenAlreadyConsumed");
}

TEST(MediaSequenceValidatorTest, SequencesRiseStrictlyPerStream) {
    auto packet = [](std::uint32_t stream, std::uint32_t sequence) {
        return MediaPacket(MediaPacketType::videoAccessUnit, {}, stream, sequence, 0, 0, {});
    };
    MediaSequenceValidator validator;
    // A stream may begin at any number; the first packet sets the mark that later ones must
    // exceed.
    EXPECT_NO_THROW(validator.accept(packet(1, 5)));
    EXPECT_EQ(errorOf<MediaSequenceError>([&] { validator.accept(packet(1, 5)); }),
              MediaSequenceError(1, 5, 5));
    // The error holds the stream, the number received and the last accepted number. That last one
    // is still 5, since refused packets do not move it.
    EXPECT_EQ(errorOf<MediaSequenceError>([&] { validator.accept(packet(1, 4)); }),
              MediaSequenceError(1, 4, 5));
    EXPECT_NO_THROW(validator.accept(packet(1, 6)));
    // Stream 2 starts at 0 while stream 1 stands at 6, so the marks are separate. The jump from 6
    // to 100 is fine: gaps are allowed, only repeats and steps back are not.
    EXPECT_NO_THROW(validator.accept(packet(2, 0)));
    EXPECT_NO_THROW(validator.accept(packet(1, 100)));

    // Numbers do not wrap around. After UINT32_MAX no larger value exists, so the stream can
    // accept nothing more, not even 0.
    EXPECT_NO_THROW(validator.accept(packet(3, UINT32_MAX)));
    EXPECT_EQ(errorOf<MediaSequenceError>([&] { validator.accept(packet(3, 0)); }),
              MediaSequenceError(3, 0, UINT32_MAX));
    EXPECT_EQ(errorOf<MediaSequenceError>([&] { validator.accept(packet(3, UINT32_MAX)); }),
              MediaSequenceError(3, UINT32_MAX, UINT32_MAX));
}

} // namespace
} // namespace orvant
