/*
 * Checks how H264Encoder picks a size, opens a session, submits frames and turns session callbacks
 * into outputs, with a fake backend in place of a real codec. A test queues the backend's answers,
 * builds an encoder on it, then reads back the attempts and settings the backend recorded. The
 * fixture goes further: its fake session keeps the handler of each submitted frame, and the test
 * calls that handler itself to play the codec's reply. Results land in a shared list of units and
 * errors. Since the encoder only borrows the backend and the list, both must outlive it.
 */
#include "video/H264Encoder.h"

#include "video/testing/FakeEncoderBackend.h"

#include <cmath>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using Spec = EncoderSpecification;

// The handler captures this, so the object must stay where it is while an encoder holds the
// handler. The vector has no lock, so two threads must not call the handler at once.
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

// The software attempts in the order the encoder makes them. The fourth passes no specification at
// all, and the fifth asks for the software encoder by its identifier. Order matters, because tests
// compare the whole list or its first three entries.
std::vector<std::optional<Spec>> softwareAttempts() {
    return {Spec{std::nullopt, true, std::nullopt, std::nullopt},
            Spec{std::nullopt, true, true, std::nullopt},
            Spec{std::nullopt, std::nullopt, true, std::nullopt}, std::nullopt,
            Spec{std::nullopt, false, std::nullopt, std::string(softwareH264EncoderID)}};
}

FakeEncoderBackend::Answer refusal(CodecError error) {
    return {nullptr, error};
}

// Declared ahead of its definition because creationError already needs it.
std::shared_ptr<EncoderBackend> borrowed(FakeEncoderBackend& backend);

// Builds an encoder that is expected to fail and hands back the error it threw. Any other
// exception type passes through and fails the calling test.
VideoEncoderError creationError(FakeEncoderBackend& backend) {
    try {
        H264Encoder encoder(
            320, 200, 30, 1'000'000, std::nullopt, [](EncoderOutput) {}, borrowed(backend));
    } catch (const VideoEncoderError& error) {
        return error;
    }
    // FAIL() returns from a void function and cannot be used here, so the failure is recorded and
    // a value still has to be returned. That value is no creation error, so a caller's comparison
    // with one fails as well.
    ADD_FAILURE() << "creation succeeded";
    return VideoEncoderError::malformedOutput();
}

// Each side goes to the nearest multiple of 16, with halves going up, and then to at least
// 320x200. So 1080 is 67.5 macroblocks and becomes 1088, while 1366 is 85.4 and becomes 1360. The
// minimum height is not itself a multiple of 16: 199 rounds to 192 and is lifted to 200, yet 200
// is 12.5 macroblocks and becomes 208.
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
    // Cut to 32 bits this width would be 0 and pass for the zero case above, so it has to be
    // refused instead.
    EXPECT_THROW(H264Encoder::sessionSize(std::int64_t{1} << 32, 200), std::invalid_argument);
}

// The picture is the caller's size wherever the rounding went up by less than a macroblock (the stream
// crops the padding), and the session's where it went down or a floor took it further.
TEST(H264EncoderTest, CodesTheCallersSizeWhereTheRoundingWentUp) {
    // Odd sides also lose a pixel, as the picture size stays even. 1081 rounds up to 1088, so the
    // caller's side is kept, but as 1080; 311 likewise gives 310. 100 is lifted to 320 by the
    // minimum, more than a macroblock away, so the session's side is used.
    const std::vector<std::pair<H264Encoder::Size, H264Encoder::Size>> cases{
        {{1920, 1080}, {1920, 1080}}, {{2880, 1800}, {2880, 1800}}, {{1366, 768}, {1360, 768}},
        {{1440, 900}, {1440, 896}},   {{1080, 1079}, {1080, 1072}}, {{1921, 1081}, {1920, 1080}},
        {{311, 199}, {310, 198}},     {{100, 100}, {320, 200}},     {{0, 0}, {320, 200}},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(H264Encoder::pictureSize(input.width, input.height), expected)
            << input.width << "x" << input.height;
    }
}

TEST(H264EncoderTest, TriesSoftwareSpecificationsInOrderAndReportsTheLastStatus) {
    FakeEncoderBackend backend;
    // No entry is both avc1 and marked as hardware: one has another codec, one is software, one
    // does not say and one lacks a codec. Hence no hardware attempt comes before the software
    // ones.
    backend.list = std::vector<EncoderListEntry>{{"hvc1", true, "hevc"},
                                                 {"avc1", false, "software"},
                                                 {"avc1", std::nullopt, "unknown"},
                                                 {std::nullopt, true, "x"}};
    backend.answers = {refusal(CodecError::parameter), refusal(CodecError::invalidSession),
                       refusal(CodecError::allocationFailed), refusal(CodecError::noEncoder),
                       refusal(CodecError::encoderMalfunction)};
    const VideoEncoderError error = creationError(backend);
    // The five refusals all differ, so this match shows that the last status is reported and not
    // the first.
    EXPECT_EQ(error, VideoEncoderError::creationFailed(CodecError::encoderMalfunction));
    EXPECT_STREQ(error.what(), "VTCompressionSessionCreate failed: -12911");
    EXPECT_EQ(backend.attempts, softwareAttempts());
    EXPECT_EQ(backend.settings.front().width(), 320);
    // The settings carry the picture size, not the session size: a height of 200 would round to
    // 208.
    EXPECT_EQ(backend.settings.front().height(), 200);

    // Having no encoder list at all must not stop creation from trying. The attempts are cleared
    // first so that the count covers this second creation alone.
    backend.list = std::nullopt;
    backend.attempts.clear();
    creationError(backend);
    EXPECT_EQ(backend.attempts.size(), 5u);
}

TEST(H264EncoderTest, TriesTheHardwareEncoderFirstThenFallsBack) {
    FakeEncoderBackend backend;
    backend.list = std::vector<EncoderListEntry>{
        {"avc1", false, "software"}, {"avc1", true, "hw.one"}, {"avc1", true, "hw.two"}};
    const auto good = std::make_shared<FakeSession>();
    // One answer per attempt: two refusals for the hardware encoder, two for software, then a
    // session for the third software specification.
    backend.answers = {refusal(CodecError::noEncoder), refusal(CodecError::parameter),
                       refusal(CodecError::parameter), refusal(CodecError::encoderMalfunction), {good, std::nullopt}};
    H264Encoder encoder(
        1366, 768, 30, 1'000'000, std::nullopt, [](EncoderOutput) {}, borrowed(backend));

    // Only the first hardware entry is tried, first with the full specification and then with a
    // looser one that still names it. hw.two is never asked for.
    std::vector<std::optional<Spec>> expected{Spec{true, true, true, std::string("hw.one")},
                                              Spec{true, std::nullopt, std::nullopt, std::string("hw.one")}};
    const auto software = softwareAttempts();
    // Attempts stop at the first session obtained, so the last two software specifications are
    // absent.
    expected.insert(expected.end(), software.begin(), software.begin() + 3);
    EXPECT_EQ(backend.attempts, expected);
    EXPECT_EQ(backend.settings.front().width(), 1360);
    EXPECT_EQ(backend.settings.front().height(), 768);
    EXPECT_EQ(good->invalidateCount, 0);
}

TEST(H264EncoderTest, EveryAttemptRefusedReportsTheLastRefusal) {
    FakeEncoderBackend backend;
    for (int i = 0; i < 5; ++i) {
        backend.answers.push_back(refusal(CodecError::noEncoder));
    }
    const VideoEncoderError error = creationError(backend);
    EXPECT_EQ(error, VideoEncoderError::creationFailed(CodecError::noEncoder));
    EXPECT_STREQ(error.what(), "VTCompressionSessionCreate failed: -12908");
}

// The deleter does nothing because the backend is a local or a fixture member that the shared
// pointer must not free. The backend therefore has to be declared before the encoder, so that it
// is destroyed after it.
std::shared_ptr<EncoderBackend> borrowed(FakeEncoderBackend& backend) {
    return std::shared_ptr<EncoderBackend>(&backend, [](EncoderBackend*) {});
}

TEST(H264EncoderTest, PassesTheSettings) {
    FakeEncoderBackend backend;
    H264Encoder encoder(
        1920, 1080, 30, 20'000'000, std::nullopt, [](EncoderOutput) {}, borrowed(backend));
    ASSERT_EQ(backend.created.size(), 1u);
    ASSERT_EQ(backend.settings.size(), 1u);
    // The data limit is 25/80 of the bit rate, in bytes over one second: 20,000,000 * 25 / 80 =
    // 6,250,000, which is 2.5 times the average rate. The key frame interval is two seconds of
    // frames, 30 * 2 = 60.
    EXPECT_EQ(backend.settings[0],
              EncoderSettings(1920, 1080, 30, EncoderRate(20'000'000, DataRateLimit{6'250'000, 1}), 60, 2.0,
                              {H264Profile::high, H264Profile::main, H264Profile::baseline}));
}

// Without a given interval it is two seconds of frames but at least 30: 10 frames per second gives
// 30 frames, or 3 seconds, and 60 gives 120 frames, or 2 seconds. At 30 per second an interval of
// 3600 frames gets no duration, while 3599 still does. A frame rate of 0 divides as 1, so 90
// frames last 90 seconds.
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
        const EncoderSettings& settings = backend.settings.at(0);
        EXPECT_EQ(settings.keyFrameInterval(), c.expectedInterval);
        EXPECT_EQ(settings.keyFrameIntervalDuration(), c.expectedDuration) << c.framesPerSecond;
    }
}

// What a session could not take stays out of its settings, and the session codes without it.
TEST(H264EncoderTest, SettingsLeaveOutWhatASessionCannotTake) {
    const H264Encoder::Size size{640, 368};
    const EncoderSettings noRate = H264Encoder::sessionSettings(size, 0, 0, -5);
    EXPECT_EQ(noRate.frameRate(), 30) << "a session without a frame rate codes at 30";
    EXPECT_FALSE(noRate.rate());
    EXPECT_FALSE(noRate.keyFrameInterval());
    EXPECT_FALSE(noRate.keyFrameIntervalDuration());
    // 3 * 25 / 80 comes to 0 in whole bytes, so the rate stays but the limit is left out. The
    // interval of 2^40 frames lies beyond 32 bits and is left out with its duration.
    const EncoderSettings uncapped = H264Encoder::sessionSettings(size, 30, 3, std::int64_t{1} << 40);
    EXPECT_EQ(uncapped.rate(), EncoderRate(3)) << "25/80 of 3 bytes is no limit";
    EXPECT_FALSE(uncapped.keyFrameInterval());
    EXPECT_FALSE(uncapped.keyFrameIntervalDuration());
    EXPECT_EQ(H264Encoder::sessionSettings(size, 30, 1'000'000, 0).keyFrameIntervalDuration(), std::nullopt);

    // Built directly, the settings refuse what sessionSettings would have left out or replaced: an
    // odd width, a zero frame rate, a zero interval and a negative duration. NaN needs its own
    // case because it compares false with everything, so a test for negative values alone would
    // let it through.
    EXPECT_THROW(EncoderSettings(641, 368, 30, std::nullopt, std::nullopt, std::nullopt, {}), std::invalid_argument);
    EXPECT_THROW(EncoderSettings(640, 368, 0, std::nullopt, std::nullopt, std::nullopt, {}), std::invalid_argument);
    EXPECT_THROW(EncoderSettings(640, 368, 30, std::nullopt, 0, std::nullopt, {}), std::invalid_argument);
    EXPECT_THROW(EncoderSettings(640, 368, 30, std::nullopt, std::nullopt, -1.0, {}), std::invalid_argument);
    EXPECT_THROW(EncoderSettings(640, 368, 30, std::nullopt, std::nullopt, std::nan(""), {}),
                 std::invalid_argument);
    EXPECT_THROW(EncoderRate(0), std::invalid_argument);
    EXPECT_THROW(EncoderRate(1000, DataRateLimit{1000, 0}), std::invalid_argument);
}

// Holds one live encoder on a fake session that the first creation attempt returns. Members are
// destroyed in reverse order, so the encoder goes first, while the outputs, session and backend it
// uses still exist; keep it declared last.
class EncoderOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_shared<FakeSession>();
        backend.answers = {{session, std::nullopt}};
        encoder = std::make_unique<H264Encoder>(320, 200, 30, 1'000'000, std::nullopt, outputs.handler(),
                                                borrowed(backend));
    }

    void submit(bool forceKeyFrame = false) {
        encoder->encode(frame(), MediaTime::make(1000, 600), forceKeyFrame, false,
                        std::vector<Rect>{{0, 0, 16, 16}});
    }

    // Builds the sample a codec would hand back. Its timestamp of 7/9 differs on purpose from the
    // 1000/600 that submit() passes, so a test can tell which of the two a unit carries.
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
    // An ordinary frame carries no options at all, rather than options with the flag set to false.
    EXPECT_FALSE(session->frames[1].options);
    EXPECT_EQ(session->frames[0].presentationTimeStamp, MediaTime::make(1000, 600));
    EXPECT_EQ(session->frames[0].duration, MediaTime::make(1, 30));

    const EncodedSample key = sample(std::vector<SampleAttachments>{{false, std::nullopt}});
    session->frames[0].handler(std::nullopt, &key);
    ASSERT_EQ(outputs.results.size(), 1u);
    const auto& unit = std::get<EncodedAccessUnit>(outputs.results[0]);
    EXPECT_TRUE(unit.isKeyFrame);
    ASSERT_TRUE(unit.codecConfiguration);
    EXPECT_EQ(unit.codecConfiguration->pictureParameterSet, (Bytes{0x68, 0xCE}));
    EXPECT_EQ(unit.bytes, (Bytes{0, 0, 0, 1, 0x65}));
    // The time comes from the sample, not from the submission, whereas the dirty rectangles below
    // come from the submission, as the sample has none.
    EXPECT_EQ(unit.presentationTimeStamp, MediaTime::make(7, 9));
    EXPECT_EQ(unit.duration, MediaTime::make(1, 30));
    EXPECT_EQ(unit.dirtyRects, (std::vector<Rect>{{0, 0, 16, 16}}));
    EXPECT_GE(unit.encodeLatencyMilliseconds, 0.0);
}

// Only the first entry counts. A false first field makes a key frame even when the second is true;
// with the first unset, a false second field does. With neither set, or with no entry, the frame
// is not a key frame, and the configuration is present exactly when the flag is.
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
        session->frames.back().handler(std::nullopt, &encoded);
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
    // Neither error nor sample means a dropped frame, which has status 0. An error wins even when
    // a good sample comes with it, and a sample without data is malformed output.
    session->frames[0].handler(std::nullopt, nullptr);
    session->frames[1].handler(CodecError::encoderMalfunction, &good);
    session->frames[2].handler(CodecError::parameter, nullptr);
    session->frames[3].handler(std::nullopt, &noData);
    session->frames[4].handler(std::nullopt, &keyWithoutDescription);
    ASSERT_EQ(outputs.results.size(), 5u);
    EXPECT_EQ(std::get<VideoEncoderError>(outputs.results[0]), VideoEncoderError::frameDropped());
    EXPECT_EQ(std::get<VideoEncoderError>(outputs.results[0]).status(), 0);
    EXPECT_EQ(std::get<VideoEncoderError>(outputs.results[1]),
              VideoEncoderError::encodeFailed(CodecError::encoderMalfunction));
    EXPECT_EQ(std::get<VideoEncoderError>(outputs.results[2]), VideoEncoderError::encodeFailed(CodecError::parameter));
    EXPECT_EQ(std::get<VideoEncoderError>(outputs.results[3]), VideoEncoderError::malformedOutput());
    // A key frame without a format description is still delivered as a unit, only without its
    // configuration, so a receiver must not assume that each key frame has one.
    const auto& unit = std::get<EncodedAccessUnit>(outputs.results[4]);
    EXPECT_TRUE(unit.isKeyFrame);
    EXPECT_FALSE(unit.codecConfiguration);
}

// A refused submission is reported once, by the exception. The output handler stays silent, so the
// caller does not count the same frame twice.
TEST_F(EncoderOutputTest, RefusedSubmissionThrowsAndReportsNothing) {
    session->encodeError = CodecError::parameter;
    try {
        submit();
        FAIL() << "no error";
    } catch (const VideoEncoderError& error) {
        EXPECT_EQ(error, VideoEncoderError::encodeFailed(CodecError::parameter));
        EXPECT_STREQ(error.what(), "VTCompressionSessionEncodeFrame failed: -12902");
    }
    EXPECT_TRUE(outputs.results.empty());
}

TEST_F(EncoderOutputTest, SynchronousSubmissionFlushes) {
    encoder->encode(frame(), MediaTime::make(1, 30), false, true, std::nullopt);
    EXPECT_EQ(session->completeCount, 1);
}

// The first call completes and invalidates the session, and neither the second call nor the
// destructor repeats it. Afterwards encode throws, while a bitrate change is ignored and the
// queries answer false or empty without throwing.
TEST_F(EncoderOutputTest, InvalidateOnceThenEncodeFails) {
    encoder->invalidate();
    encoder->invalidate();
    EXPECT_EQ(session->completeCount, 1);
    EXPECT_EQ(session->invalidateCount, 1);
    try {
        submit();
        FAIL() << "no error";
    } catch (const VideoEncoderError& error) {
        EXPECT_EQ(error, VideoEncoderError::encodeFailed(CodecError::invalidSession));
    }
    encoder->updateBitrate(5000);
    EXPECT_TRUE(session->rates.empty());
    EXPECT_FALSE(encoder->isUsingHardwareEncoder());
    EXPECT_FALSE(encoder->encoderIdentifier());
    EXPECT_FALSE(encoder->maxFrameDelayCount());
    encoder.reset();
    EXPECT_EQ(session->invalidateCount, 1);
}

TEST_F(EncoderOutputTest, OutputAfterReleaseIsDropped) {
    submit();
    // This copy stands for a callback the codec still holds after the encoder is gone. Calling it
    // must neither rely on the encoder being alive nor reach the output handler.
    auto handler = session->frames[0].handler;
    encoder.reset();
    const EncodedSample good = sample(std::nullopt);
    handler(std::nullopt, &good);
    EXPECT_TRUE(outputs.results.empty());
}

TEST_F(EncoderOutputTest, BitrateChangesAndReports) {
    encoder->updateBitrate(0);
    encoder->updateBitrate(-5);
    EXPECT_TRUE(session->rates.empty());
    // updateBitrate takes thousands of bits per second, unlike the constructor, which takes bits:
    // 5000 becomes 5,000,000, with a limit of 5,000,000 * 25 / 80 = 1,562,500 bytes in one second.
    // Zero and negative values never reach the session.
    encoder->updateBitrate(5000);
    EXPECT_EQ(session->rates, (std::vector<EncoderRate>{EncoderRate(5'000'000, DataRateLimit{1'562'500, 1})}));

    EXPECT_FALSE(encoder->isUsingHardwareEncoder());
    EXPECT_FALSE(encoder->encoderIdentifier());
    EXPECT_EQ(encoder->maxFrameDelayCount(), 0); // a failed read on a live session
    // The queries ask the session each time, so the earlier failed reads are not remembered and
    // the new report shows at once.
    session->reported = CompressionSession::Report{true, "hw.one", 3};
    EXPECT_TRUE(encoder->isUsingHardwareEncoder());
    EXPECT_EQ(encoder->encoderIdentifier(), "hw.one");
    EXPECT_EQ(encoder->maxFrameDelayCount(), 3);
}

// The text holds the name of the failing call and its status, so a dropped frame reads as an
// encode call with status 0. Malformed output comes from no failed call and has a fixed sentence
// without a status.
TEST(VideoEncoderErrorTest, DescriptionsNameTheCallAndStatus) {
    EXPECT_STREQ(VideoEncoderError::creationFailed(CodecError::noEncoder).what(),
                 "VTCompressionSessionCreate failed: -12908");
    EXPECT_STREQ(VideoEncoderError::frameDropped().what(), "VTCompressionSessionEncodeFrame failed: 0");
    EXPECT_STREQ(VideoEncoderError::malformedOutput().what(),
                 "x264 returned a malformed access unit");
}

} // namespace
} // namespace orvant
