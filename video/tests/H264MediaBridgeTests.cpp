/*
 * Checks the conversion between encoded H.264 access units and media packets, and between codec
 * configurations and their payload, in both directions. Times are tested first through
 * convertScale alone, then through mediaPacket, which turns them into unsigned microseconds. The
 * round-trip cases pass the packet or payload through encode and decode before converting back, so
 * they show which fields survive and which are dropped. The failure cases tell the bridge's own
 * H264MediaBridgeError apart from the BinaryCodingError that comes from the packet or payload.
 */
#include "video/H264MediaBridge.h"

#include "platform/codec/MediaTimeScale.h"
#include "protocol/BinaryCodingError.h"

#include <gtest/gtest.h>
#include <limits>

namespace orvant {
namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Keeps a plausible 1/30 s behind the flags. Code that ignored them would yield 33'333
// microseconds, so an expected 0 shows that the flags were looked at.
MediaTime flagged(std::uint32_t flags) {
    return {1, 30, MediaTime::valid | flags, 0};
}

// The bytes are a four-byte length of 2 and a NAL unit of that size, whose first byte 0x65 has
// type 5, an IDR slice. They stay the same whatever isKeyFrame says, so the packet's key frame
// flag has to follow the field and not the payload.
EncodedAccessUnit unitAt(MediaTime presentationTimeStamp, MediaTime duration, bool isKeyFrame = false) {
    EncodedAccessUnit unit;
    unit.bytes = {0, 0, 0, 2, 0x65, 0x88};
    unit.presentationTimeStamp = presentationTimeStamp;
    unit.duration = duration;
    unit.isKeyFrame = isKeyFrame;
    return unit;
}

TEST(MediaTimeScaleTest, RoundsHalfAwayFromZeroWithoutOverflowing) {
    // Expected values are microseconds. 1/2'000'000 s is exactly half a microsecond and goes to 1,
    // its negative to -1, while 1/2'500'000 s is 0.4 and goes to 0. int64Max / 1'000 nanoseconds
    // is 9'223'372'036'854.775 microseconds and rounds up.
    const struct {
        MediaTime time;
        std::int64_t expected;
    } cases[] = {
        {MediaTime::make(1, 3), 333'333},
        {MediaTime::make(2, 3), 666'667},
        {MediaTime::make(1, 2'000'000), 1},
        {MediaTime::make(-1, 2'000'000), -1},
        {MediaTime::make(1, 2'500'000), 0},
        {MediaTime::make(-7, 1), -7'000'000},
        // value x timescale does not fit 64 bits, the result does.
        {MediaTime::make(int64Max, 1'000'000), int64Max},
        {MediaTime::make(int64Max / 1'000, 1'000'000'000), 9'223'372'036'855},
        // Results beyond 64 bits saturate.
        {MediaTime::make(int64Max, 1), int64Max},
        {MediaTime::make(int64Min, 1), int64Min},
    };
    for (const auto& [time, expected] : cases) {
        SCOPED_TRACE(std::to_string(time.value) + "/" + std::to_string(time.timescale));
        const MediaTime converted = convertScale(time, 1'000'000);
        EXPECT_EQ(converted.value, expected);
        EXPECT_EQ(converted.timescale, 1'000'000);
        EXPECT_TRUE(converted.isNumeric());
    }
    // Times without a numeric value come back equal to the input, so a caller has to test
    // isNumeric before reading the value as microseconds.
    EXPECT_EQ(convertScale(MediaTime::invalid(), 1'000'000), MediaTime::invalid());
    EXPECT_EQ(convertScale(flagged(MediaTime::indefinite), 1'000'000), flagged(MediaTime::indefinite));
}

// The packet's time is unsigned, so a negative time becomes 0, as do times without a numeric
// value. The upper limit is still int64Max, although the field could hold more.
TEST(H264MediaBridgeTest, PresentationTimesBecomeWholeMicrosecondsOrZero) {
    const struct {
        const char* name;
        MediaTime time;
        std::uint64_t expected;
    } cases[] = {
        {"a third of a second", MediaTime::make(1, 3), 333'333},
        {"half a microsecond", MediaTime::make(1, 2'000'000), 1},
        {"0.4 microseconds", MediaTime::make(1, 2'500'000), 0},
        {"negative", MediaTime::make(-5, 1), 0},
        {"invalid", MediaTime::invalid(), 0},
        {"positive infinity", flagged(MediaTime::positiveInfinity), 0},
        {"negative infinity", flagged(MediaTime::negativeInfinity), 0},
        {"indefinite", flagged(MediaTime::indefinite), 0},
        {"beyond the signed range", MediaTime::make(int64Max, 1), static_cast<std::uint64_t>(int64Max)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const MediaPacket packet = mediaPacket(unitAt(testCase.time, MediaTime::make(1, 30)), 1, 1);
        EXPECT_EQ(packet.presentationTimeMicroseconds(), testCase.expected);
    }
}

// 7'200 s is 7'200'000'000 microseconds and must stop at 4'294'967'295; dropping the high bits
// instead would leave 2'905'032'704. The two cases at the limit and one above it pin where
// clamping starts.
TEST(H264MediaBridgeTest, DurationsAreClampedToTheThirtyTwoBitField) {
    const struct {
        const char* name;
        MediaTime duration;
        std::uint32_t expected;
    } cases[] = {
        {"one frame at 30 per second", MediaTime::make(1, 30), 33'333},
        {"two hours", MediaTime::make(7'200, 1), 4'294'967'295u},
        {"largest that fits", MediaTime::make(4'294'967'295, 1'000'000), 4'294'967'295u},
        {"one above", MediaTime::make(4'294'967'296, 1'000'000), 4'294'967'295u},
        {"zero", MediaTime::make(0, 600), 0},
        {"negative", MediaTime::make(-1, 1'000), 0},
        {"invalid", MediaTime::invalid(), 0},
        {"indefinite", flagged(MediaTime::indefinite), 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const MediaPacket packet = mediaPacket(unitAt(MediaTime::make(0, 1), testCase.duration), 1, 1);
        EXPECT_EQ(packet.durationMicroseconds(), testCase.expected);
    }
}

TEST(H264MediaBridgeTest, AccessUnitTravelsAsAVideoPacketAndBack) {
    // Neither time is a whole number of microseconds: 90'061/90'000 s is 1'000'677.8 and
    // 3'003/90'000 s is 33'366.7. The way back therefore gives the rounded values at a timescale
    // of 1'000'000, not the original fractions.
    EncodedAccessUnit unit = unitAt(MediaTime::make(90'061, 90'000), MediaTime::make(3'003, 90'000), true);
    unit.encodeLatencyMilliseconds = 4.5;
    unit.codecConfiguration = H264CodecConfiguration{{0x67, 1}, {0x68, 2}, 4, std::nullopt};
    // An empty list still counts as set, so its absence after the round trip shows that the field
    // is not carried at all.
    unit.dirtyRects = std::vector<Rect>{};

    const MediaPacket packet = mediaPacket(unit, 7, 42);
    EXPECT_EQ(packet.type(), MediaPacketType::videoAccessUnit);
    EXPECT_EQ(packet.flags().rawValue, 0x01);
    EXPECT_EQ(packet.streamID(), 7u);
    EXPECT_EQ(packet.sequence(), 42u);
    EXPECT_EQ(packet.payload(), unit.bytes);

    const EncodedAccessUnit back = encodedAccessUnit(MediaPacket::decode(packet.encode()));
    EXPECT_EQ(back.bytes, unit.bytes);
    EXPECT_TRUE(back.isKeyFrame);
    EXPECT_EQ(back.presentationTimeStamp, MediaTime::make(1'000'678, 1'000'000));
    EXPECT_EQ(back.duration, MediaTime::make(33'367, 1'000'000));
    EXPECT_EQ(back.encodeLatencyMilliseconds, 0);
    EXPECT_FALSE(back.codecConfiguration);
    EXPECT_FALSE(back.dirtyRects);

    EXPECT_EQ(mediaPacket(unitAt(MediaTime::make(1, 1), MediaTime::make(1, 1), false), 1, 1).flags().rawValue,
              0x00);
}

TEST(H264MediaBridgeTest, PacketsBecomeUnitsWithClampedTimesAndOnlyTheKeyFrameFlag) {
    // The packet's time is unsigned and MediaTime's value is signed, so the largest packet time
    // has to come down to int64Max; a plain cast would make it -1. The 32-bit duration fits and
    // passes unchanged.
    const MediaPacket latest(MediaPacketType::videoAccessUnit, MediaPacketFlags::discontinuity, 1, 1,
                             std::numeric_limits<std::uint64_t>::max(), 4'294'967'295u, {1, 2, 3});
    const EncodedAccessUnit unit = encodedAccessUnit(latest);
    EXPECT_EQ(unit.presentationTimeStamp, MediaTime::make(int64Max, 1'000'000));
    EXPECT_EQ(unit.duration, MediaTime::make(4'294'967'295, 1'000'000));
    EXPECT_FALSE(unit.isKeyFrame);

    // With two flags set, comparing the whole flag set with keyFrame would miss the key frame; the
    // bit has to be tested by itself.
    const MediaPacket keyed(
        MediaPacketType::videoAccessUnit,
        MediaPacketFlags::of({MediaPacketFlags::keyFrame, MediaPacketFlags::discontinuity}), 1, 1, 0, 0, {1});
    EXPECT_TRUE(encodedAccessUnit(keyed).isKeyFrame);

    for (MediaPacketType type : {MediaPacketType::codecConfiguration, MediaPacketType::audioAccessUnit}) {
        const MediaPacket other(type, MediaPacketFlags::keyFrame, 1, 1, 0, 0, {1});
        // Caught by hand because EXPECT_THROW looks only at the type, while the error's value and
        // text matter here too. ADD_FAILURE is reached only when the call returns.
        try {
            encodedAccessUnit(other);
            ADD_FAILURE() << "accepted packet type " << static_cast<int>(type);
        } catch (const H264MediaBridgeError& error) {
            EXPECT_EQ(error, H264MediaBridgeError::wrongPacketType());
            // Both sides are C strings, which EXPECT_EQ would compare by address.
            EXPECT_STREQ(error.what(), "wrongPacketType");
        }
    }
}

TEST(H264MediaBridgeTest, OversizedUnitFailsWithThePacketsOwnError) {
    EncodedAccessUnit unit = unitAt(MediaTime::make(0, 1), MediaTime::make(0, 1));
    unit.bytes.assign(MediaPacket::maximumPayloadBytes + 1, 0);
    EXPECT_THROW(mediaPacket(unit, 1, 1), BinaryCodingError);
}

TEST(H264MediaBridgeTest, ConfigurationTravelsAsThePayloadAndBack) {
    // The last member, the avcC record, has no counterpart in the payload and is expected to be
    // gone on the way back.
    const H264CodecConfiguration configuration{{0x67, 0x64, 0x00, 0x1F}, {0x68, 0xEE}, 2, Bytes{1, 2, 3}};
    const H264MediaConfiguration payload = mediaConfiguration(configuration, 1920, 1088);
    EXPECT_EQ(payload, H264MediaConfiguration(1920, 1088, 2, configuration.sequenceParameterSet,
                                              configuration.pictureParameterSet));

    const H264CodecConfiguration back = codecConfiguration(H264MediaConfiguration::decode(payload.encode()));
    EXPECT_EQ(back.sequenceParameterSet, configuration.sequenceParameterSet);
    EXPECT_EQ(back.pictureParameterSet, configuration.pictureParameterSet);
    EXPECT_EQ(back.nalUnitHeaderLength, 2);
    EXPECT_FALSE(back.avcCRecord);
}

TEST(H264MediaBridgeTest, ConfigurationChecksTheNalLengthSizeThenThePayloadsRules) {
    const H264CodecConfiguration good{{0x67, 0x42}, {0x68}, 4, std::nullopt};
    // None of these fits an unsigned byte. Narrowed before the check, 300 would turn into 44, 256
    // into 0 and -1 into 255, and the error could not name the length passed in.
    for (std::int32_t length : {300, 256, -1}) {
        H264CodecConfiguration configuration = good;
        configuration.nalUnitHeaderLength = length;
        try {
            mediaConfiguration(configuration, 640, 480);
            ADD_FAILURE() << "accepted " << length;
        } catch (const H264MediaBridgeError& error) {
            EXPECT_EQ(error, H264MediaBridgeError::invalidNALHeaderLength(length));
            EXPECT_EQ(error.what(), "invalidNALHeaderLength(" + std::to_string(length) + ")");
        }
    }

    // 5 fits a byte, so it passes the bridge's check and fails under the payload's rules, hence
    // the other error type. Each of the three calls below breaks a single rule: length size, empty
    // picture parameter set, zero width.
    H264CodecConfiguration five = good;
    five.nalUnitHeaderLength = 5;
    H264CodecConfiguration emptyPPS = good;
    emptyPPS.pictureParameterSet.clear();
    EXPECT_THROW(mediaConfiguration(five, 640, 480), BinaryCodingError);
    EXPECT_THROW(mediaConfiguration(emptyPPS, 640, 480), BinaryCodingError);
    EXPECT_THROW(mediaConfiguration(good, 0, 480), BinaryCodingError);
}

} // namespace
} // namespace orvant
