#include "video/H264Encoder.h"

#include "video/testing/FakeEncoderBackend.h"
#include "platform/codec/CodecStatus.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using Spec = EncoderSpecification;

struct Outputs {
    std::vector<EncoderOutput> results;
    H264Encoder::OutputHandler handler() {
        return [this](EncoderOutput output) {
            results.push_back(std::move(output));
        };
    }
};

PixelBuffer frame() {
    return PixelBuffer::bgra(320, 200, std::vector<std::uint8_t>(320 * 200 * 4, 0));
}

std::vector<std::optional<Spec>> softwareAttempts() {
    return {Spec{std::nullopt, true, std::nullopt, std::nullopt},
            Spec{std::nullopt, true, true, std::nullopt},
            Spec{std::nullopt, std::nullopt, true, std::nullopt}, std::nullopt,
            Spec{std::nullopt, false, std::nullopt, std::string(softwareH264EncoderID)}};
}

std::shared_ptr<FakeSession> sessionRefusing(CompressionProperty key) {
    auto session = std::make_shared<FakeSession>();
    session->refusedKeys.emplace(key, -12900);
    return session;
}

std::shared_ptr<EncoderBackend> borrowed(FakeEncoderBackend& backend);

VideoEncoderError creationError(FakeEncoderBackend& backend) {
    try {
        H264Encoder encoder(
            320, 200, 30, 1'000'000, std::nullopt, [](EncoderOutput) {}, borrowed(backend));
    } catch (const VideoEncoderError& error) {
        return error;
    }
    ADD_FAILURE() << "creation succeeded";
    return VideoEncoderError::malformedOutput();
}

TEST(H264EncoderTest, RoundsTheSessionSize) {
    const std::vector<std::pair<H264Encoder::Size, H264Encoder::Size>> cases{
        {{311, 199}, {320, 200}},     {{312, 200}, {320, 208}},   {{1920, 1080}, {1920, 1088}},
        {{1366, 768}, {1360, 768}},   {{1440, 900}, {1440, 896}}, {{2880, 1800}, {2880, 1808}},
        {{1080, 1079}, {1088, 1072}}, {{0, 0}, {320, 200}},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(H264Encoder::sessionSize(input.width, input.height), expected)
            << input.width << "x" << input.height;
    }
    EXPECT_THROW(H264Encoder::sessionSize(std::int64_t{1} << 32, 200), std::invalid_argument);
}

TEST(H264EncoderTest, TriesSoftwareSpecificationsInOrderAndReportsTheLastStatus) {
    FakeEncoderBackend backend;
    backend.list = std::vector<EncoderListEntry>{{"hvc1", true, "hevc"},
                                                 {"avc1", false, "software"},
                                                 {"avc1", std::nullopt, "unknown"},
                                                 {std::nullopt, true, "x"}};
    backend.answers = {{-1, nullptr}, {-2, nullptr}, {-3, nullptr}, {-4, nullptr}, {-5, nullptr}};
    const VideoEncoderError error = creationError(backend);
    EXPECT_EQ(error, VideoEncoderError::creationFailed(-5));
    EXPECT_STREQ(error.what(), "VTCompressionSessionCreate failed: -5");
    EXPECT_EQ(backend.attempts, softwareAttempts());
    EXPECT_EQ(backend.attributes.front(), (SourceImageAttributes{PixelFormat::bgra, 320, 208, true}));

    backend.list = std::nullopt;
    backend.attempts.clear();
    creationError(backend);
    EXPECT_EQ(backend.attempts.size(), 5u);
}

TEST(H264EncoderTest, TriesTheHardwareEncoderFirstThenFallsBack) {
    FakeEncoderBackend backend;
    backend.list = std::vector<EncoderListEntry>{
        {"avc1", false, "software"}, {"avc1", true, "hw.one"}, {"avc1", true, "hw.two"}};
    const auto requiredRefused = sessionRefusing(CompressionProperty::allowFrameReordering);
    auto prepareFails = std::make_shared<FakeSession>();
    prepareFails->prepareStatus = -7;
    const auto good = std::make_shared<FakeSession>();
    backend.answers = {{-1, nullptr}, {0, nullptr}, {0, requiredRefused}, {0, prepareFails}, {0, good}};
    H264Encoder encoder(
        1366, 768, 30, 1'000'000, std::nullopt, [](EncoderOutput) {}, borrowed(backend));

    std::vector<std::optional<Spec>> expected{Spec{true, true, true, std::string("hw.one")},
                                              Spec{true, std::nullopt, std::nullopt, std::string("hw.one")}};
    const auto software = softwareAttempts();
    expected.insert(expected.end(), software.begin(), software.begin() + 3);
    EXPECT_EQ(backend.attempts, expected);
    EXPECT_EQ(backend.sizes.front(), (std::pair<std::int32_t, std::int32_t>{1360, 768}));
    EXPECT_EQ(requiredRefused->invalidateCount, 1);
    EXPECT_EQ(prepareFails->invalidateCount, 1);
    EXPECT_EQ(good->invalidateCount, 0);
    // A refused required property stops the configuration at once.
    EXPECT_EQ(requiredRefused->properties.size(), 2u);
}

TEST(H264EncoderTest, LastAttemptFailingOnARequiredPropertyReportsZero) {
    FakeEncoderBackend backend;
    for (int i = 0; i < 5; ++i) {
        backend.answers.push_back({0, sessionRefusing(CompressionProperty::realTime)});
    }
    EXPECT_EQ(creationError(backend), VideoEncoderError::creationFailed(0));
}

std::shared_ptr<EncoderBackend> borrowed(FakeEncoderBackend& backend) {
    return std::shared_ptr<EncoderBackend>(&backend, [](EncoderBackend*) {});
}

TEST(H264EncoderTest, SetsThePropertiesInOrder) {
    FakeEncoderBackend backend;
    H264Encoder encoder(
        1920, 1080, 30, 20'000'000, std::nullopt, [](EncoderOutput) {}, borrowed(backend));
    ASSERT_EQ(backend.created.size(), 1u);
    using P = CompressionProperty;
    const std::string bt709(colorITU709);
    const std::vector<std::pair<CompressionProperty, PropertyValue>> expected{
        {P::realTime, true},
        {P::allowFrameReordering, false},
        {P::maxFrameDelayCount, std::int64_t{0}},
        {P::prioritizeEncodingSpeedOverQuality, false},
        {P::quality, 0.95},
        {P::colorPrimaries, bt709},
        {P::transferFunction, bt709},
        {P::yCbCrMatrix, bt709},
        {P::expectedFrameRate, std::int64_t{30}},
        {P::averageBitRate, std::int64_t{20'000'000}},
        {P::dataRateLimits, std::vector<std::int64_t>{6'250'000, 1}},
        {P::maxKeyFrameInterval, std::int64_t{60}},
        {P::maxKeyFrameIntervalDuration, 2.0},
        {P::profileLevel, std::string(ProfileLevelValue::highAutoLevel)},
        {P::enableVUIBitstreamRestriction, true},
    };
    EXPECT_EQ(backend.created[0]->properties, expected);
}

TEST(H264EncoderTest, KeyFrameIntervalAndDuration) {
    struct Case {
        std::int32_t framesPerSecond;
        std::optional<std::int64_t> interval;
        std::int64_t expectedInterval;
        std::optional<double> expectedDuration;
    };
    const std::vector<Case> cases{
        {10, std::nullopt, 30, 3.0}, {15, std::nullopt, 30, 2.0},    {60, std::nullopt, 120, 2.0},
        {5, std::nullopt, 30, 6.0},  {30, 3600, 3600, std::nullopt}, {30, 3599, 3599, 3599.0 / 30},
        {0, 90, 90, 90.0},
    };
    for (const Case& c : cases) {
        FakeEncoderBackend backend;
        H264Encoder encoder(
            640, 360, c.framesPerSecond, 1'000'000, c.interval, [](EncoderOutput) {}, borrowed(backend));
        const FakeSession& session = *backend.created.at(0);
        EXPECT_EQ(session.property(CompressionProperty::maxKeyFrameInterval),
                  PropertyValue(c.expectedInterval));
        const auto duration = session.property(CompressionProperty::maxKeyFrameIntervalDuration);
        if (c.expectedDuration) {
            EXPECT_EQ(duration, PropertyValue(*c.expectedDuration)) << c.framesPerSecond;
        } else {
            EXPECT_FALSE(duration) << c.framesPerSecond;
        }
    }
}

TEST(H264EncoderTest, ProfileFallsBackAndBestEffortRefusalsAreIgnored) {
    const auto profiles = [](const FakeSession& session) {
        std::vector<std::string> tried;
        for (const auto& [key, value] : session.properties) {
            if (key == CompressionProperty::profileLevel) {
                tried.push_back(std::get<std::string>(value));
            }
        }
        return tried;
    };
    const std::string high(ProfileLevelValue::highAutoLevel);
    const std::string main(ProfileLevelValue::mainAutoLevel);
    const std::string baseline(ProfileLevelValue::baselineAutoLevel);

    FakeEncoderBackend backend;
    auto session = std::make_shared<FakeSession>();
    session->refusedProfiles = {high};
    backend.answers = {{0, session}};
    H264Encoder encoder(
        640, 360, 30, 1'000'000, std::nullopt, [](EncoderOutput) {}, borrowed(backend));
    EXPECT_EQ(profiles(*session), (std::vector<std::string>{high, main}));

    FakeEncoderBackend stubborn;
    auto refusing = sessionRefusing(CompressionProperty::quality);
    refusing->refusedKeys.emplace(CompressionProperty::dataRateLimits, -12902);
    refusing->refusedProfiles = {high, main, baseline};
    stubborn.answers = {{0, refusing}};
    H264Encoder second(
        640, 360, 30, 1'000'000, std::nullopt, [](EncoderOutput) {}, borrowed(stubborn));
    EXPECT_EQ(profiles(*refusing), (std::vector<std::string>{high, main, baseline}));
    EXPECT_EQ(stubborn.attempts.size(), 1u);
}

class EncoderOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_shared<FakeSession>();
        backend.answers = {{0, session}};
        encoder = std::make_unique<H264Encoder>(320, 200, 30, 1'000'000, std::nullopt, outputs.handler(),
                                                borrowed(backend));
    }

    void submit(bool forceKeyFrame = false) {
        encoder->encode(frame(), MediaTime::make(1000, 600), forceKeyFrame, false,
                        std::vector<Rect>{{0, 0, 16, 16}});
    }

    static EncodedSample sample(std::optional<std::vector<SampleAttachments>> attachments) {
        EncodedSample result;
        result.dataBuffer = Bytes{0, 0, 0, 1, 0x65};
        result.attachments = std::move(attachments);
        result.formatDescription = std::make_shared<FormatDescription>(
            FormatDescription{{Bytes{0x67, 0x42, 0xC0, 0x1F, 0xDA}, Bytes{0x68, 0xCE}}, 4, std::nullopt});
        result.presentationTimeStamp = MediaTime::make(7, 9);
        result.duration = MediaTime::make(1, 30);
        return result;
    }

    FakeEncoderBackend backend;
    std::shared_ptr<FakeSession> session;
    Outputs outputs;
    std::unique_ptr<H264Encoder> encoder;
};

TEST_F(EncoderOutputTest, ForcedFrameCarriesTheOptionAndComesOutAsKeyFrameWithConfiguration) {
    submit(true);
    submit(false);
    ASSERT_EQ(session->frames.size(), 2u);
    EXPECT_TRUE(session->frames[0].options && session->frames[0].options->forceKeyFrame);
    EXPECT_FALSE(session->frames[1].options);
    EXPECT_EQ(session->frames[0].presentationTimeStamp, MediaTime::make(1000, 600));
    EXPECT_EQ(session->frames[0].duration, MediaTime::make(1, 30));

    const EncodedSample key = sample(std::vector<SampleAttachments>{{false, std::nullopt}});
    session->frames[0].handler(0, EncodeInfoFlags::asynchronous, &key);
    ASSERT_EQ(outputs.results.size(), 1u);
    const auto& unit = std::get<EncodedAccessUnit>(outputs.results[0]);
    EXPECT_TRUE(unit.isKeyFrame);
    ASSERT_TRUE(unit.codecConfiguration);
    EXPECT_EQ(unit.codecConfiguration->pictureParameterSet, (Bytes{0x68, 0xCE}));
    EXPECT_EQ(unit.bytes, (Bytes{0, 0, 0, 1, 0x65}));
    EXPECT_EQ(unit.presentationTimeStamp, MediaTime::make(7, 9));
    EXPECT_EQ(unit.duration, MediaTime::make(1, 30));
    EXPECT_EQ(unit.dirtyRects, (std::vector<Rect>{{0, 0, 16, 16}}));
    EXPECT_GE(unit.encodeLatencyMilliseconds, 0.0);
}

TEST_F(EncoderOutputTest, KeyFrameFlagFollowsTheFirstAttachments) {
    struct Case {
        std::optional<std::vector<SampleAttachments>> attachments;
        bool key;
    };
    const std::vector<Case> cases{
        {std::vector<SampleAttachments>{{true, true}}, false},
        {std::vector<SampleAttachments>{{false, true}}, true},
        {std::vector<SampleAttachments>{{std::nullopt, false}}, true},
        {std::vector<SampleAttachments>{{std::nullopt, std::nullopt}}, false},
        {std::vector<SampleAttachments>{}, false},
        {std::nullopt, false},
        {std::vector<SampleAttachments>{{true, true}, {false, false}}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        submit();
        const EncodedSample encoded = sample(cases[i].attachments);
        session->frames.back().handler(0, 0, &encoded);
        const auto& unit = std::get<EncodedAccessUnit>(outputs.results.back());
        EXPECT_EQ(unit.isKeyFrame, cases[i].key) << i;
        EXPECT_EQ(unit.codecConfiguration.has_value(), cases[i].key) << i;
    }
}

TEST_F(EncoderOutputTest, FailuresReachTheHandler) {
    EncodedSample noData = sample(std::nullopt);
    noData.dataBuffer.reset();
    EncodedSample keyWithoutDescription = sample(std::vector<SampleAttachments>{{false, std::nullopt}});
    keyWithoutDescription.formatDescription.reset();
    const EncodedSample good = sample(std::nullopt);
    for (int i = 0; i < 5; ++i) {
        submit();
    }
    session->frames[0].handler(0, EncodeInfoFlags::frameDropped, &good);
    session->frames[1].handler(-12911, 0, &good);
    session->frames[2].handler(0, 0, nullptr);
    session->frames[3].handler(0, 0, &noData);
    session->frames[4].handler(0, 0, &keyWithoutDescription);
    ASSERT_EQ(outputs.results.size(), 5u);
    EXPECT_EQ(std::get<VideoEncoderError>(outputs.results[0]), VideoEncoderError::encodeFailed(0));
    EXPECT_EQ(std::get<VideoEncoderError>(outputs.results[1]), VideoEncoderError::encodeFailed(-12911));
    EXPECT_EQ(std::get<VideoEncoderError>(outputs.results[2]), VideoEncoderError::encodeFailed(0));
    EXPECT_EQ(std::get<VideoEncoderError>(outputs.results[3]), VideoEncoderError::malformedOutput());
    const auto& unit = std::get<EncodedAccessUnit>(outputs.results[4]);
    EXPECT_TRUE(unit.isKeyFrame);
    EXPECT_FALSE(unit.codecConfiguration);
}

TEST_F(EncoderOutputTest, RefusedSubmissionThrowsAndReportsNothing) {
    session->encodeStatus = -12902;
    try {
        submit();
        FAIL() << "no error";
    } catch (const VideoEncoderError& error) {
        EXPECT_EQ(error, VideoEncoderError::encodeFailed(-12902));
        EXPECT_STREQ(error.what(), "VTCompressionSessionEncodeFrame failed: -12902");
    }
    EXPECT_TRUE(outputs.results.empty());
}

TEST_F(EncoderOutputTest, SynchronousSubmissionFlushes) {
    encoder->encode(frame(), MediaTime::make(1, 30), false, true, std::nullopt);
    EXPECT_EQ(session->completeCount, 1);
}

TEST_F(EncoderOutputTest, InvalidateOnceThenEncodeFails) {
    encoder->invalidate();
    encoder->invalidate();
    EXPECT_EQ(session->completeCount, 1);
    EXPECT_EQ(session->invalidateCount, 1);
    try {
        submit();
        FAIL() << "no error";
    } catch (const VideoEncoderError& error) {
        EXPECT_EQ(error, VideoEncoderError::encodeFailed(CodecStatus::invalidSession));
    }
    encoder->updateBitrate(5000);
    EXPECT_FALSE(session->property(CompressionProperty::averageBitRate) !=
                 PropertyValue(std::int64_t{1'000'000}));
    EXPECT_FALSE(encoder->isUsingHardwareEncoder());
    EXPECT_FALSE(encoder->encoderIdentifier());
    EXPECT_FALSE(encoder->maxFrameDelayCount());
    encoder.reset();
    EXPECT_EQ(session->invalidateCount, 1);
}

TEST_F(EncoderOutputTest, OutputAfterReleaseIsDropped) {
    submit();
    auto handler = session->frames[0].handler;
    encoder.reset();
    const EncodedSample good = sample(std::nullopt);
    handler(0, 0, &good);
    EXPECT_TRUE(outputs.results.empty());
}

TEST_F(EncoderOutputTest, BitrateChangesAndReports) {
    encoder->updateBitrate(0);
    encoder->updateBitrate(-5);
    EXPECT_EQ(session->properties.size(), 15u);
    encoder->updateBitrate(5000);
    EXPECT_EQ(session->property(CompressionProperty::averageBitRate), PropertyValue(std::int64_t{5'000'000}));
    EXPECT_EQ(session->property(CompressionProperty::dataRateLimits),
              PropertyValue(std::vector<std::int64_t>{1'562'500, 1}));

    EXPECT_FALSE(encoder->isUsingHardwareEncoder());
    EXPECT_FALSE(encoder->encoderIdentifier());
    EXPECT_EQ(encoder->maxFrameDelayCount(), 0); // a failed read on a live session
    session->readable.emplace(CompressionProperty::usingHardwareAcceleratedVideoEncoder, true);
    session->readable.emplace(CompressionProperty::encoderID, std::string("hw.one"));
    session->readable.emplace(CompressionProperty::maxFrameDelayCount, std::int64_t{3});
    EXPECT_TRUE(encoder->isUsingHardwareEncoder());
    EXPECT_EQ(encoder->encoderIdentifier(), "hw.one");
    EXPECT_EQ(encoder->maxFrameDelayCount(), 3);
}

TEST(VideoEncoderErrorTest, DescriptionsNameTheCallAndStatus) {
    EXPECT_STREQ(VideoEncoderError::propertyFailed("RealTime", -12900).what(),
                 "x264 property RealTime failed: -12900");
    EXPECT_STREQ(VideoEncoderError::prepareFailed(-1).what(),
                 "VTCompressionSessionPrepareToEncodeFrames failed: -1");
    EXPECT_STREQ(VideoEncoderError::malformedOutput().what(),
                 "x264 returned a malformed access unit");
}

} // namespace
} // namespace orvant
