#include "platform/codec/X264EncoderBackend.h"

#include "platform/codec/CodecStatus.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using P = CompressionProperty;

std::shared_ptr<CompressionSession> session(X264EncoderBackend& backend) {
    auto creation =
        backend.createSession(320, 208, codecTypeH264, std::nullopt, {PixelFormat::bgra, 320, 208, true});
    EXPECT_EQ(creation.status, 0);
    return creation.session;
}

TEST(X264EncoderBackendTest, ListsOneSoftwareEncoderAndRefusesOtherSpecifications) {
    X264EncoderBackend backend;
    const auto list = backend.encoderList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().codecType, std::string(codecTypeH264));
    EXPECT_EQ(list->front().isHardwareAccelerated, false);
    EXPECT_EQ(list->front().encoderID, std::string(softwareH264EncoderID));

    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        std::string_view codec;
        std::optional<EncoderSpecification> specification;
        std::int32_t status;
    };
    const std::vector<Case> cases{
        {"hardware required", 320, 208, codecTypeH264, EncoderSpecification{true, true, true, std::nullopt},
         -12908},
        {"other encoder", 320, 208, codecTypeH264,
         EncoderSpecification{std::nullopt, std::nullopt, std::nullopt, "hw"}, -12908},
        {"other codec", 320, 208, "hvc1", std::nullopt, -12908},
        {"odd size", 321, 208, codecTypeH264, std::nullopt, -12902},
        {"hardware enabled falls back to software", 320, 208, codecTypeH264,
         EncoderSpecification{std::nullopt, true, true, std::nullopt}, 0},
        {"software by name", 320, 208, codecTypeH264,
         EncoderSpecification{std::nullopt, false, std::nullopt, std::string(softwareH264EncoderID)}, 0},
    };
    for (const Case& c : cases) {
        const auto creation = backend.createSession(c.width, c.height, c.codec, c.specification,
                                                    {PixelFormat::bgra, 320, 208, true});
        EXPECT_EQ(creation.status, c.status) << c.name;
        EXPECT_EQ(creation.session != nullptr, c.status == 0) << c.name;
    }
}

TEST(X264EncoderBackendTest, AnswersPropertiesAsAZeroLatencyRealTimeEncoder) {
    X264EncoderBackend backend;
    const auto encoder = session(backend);
    const std::string bt709(colorITU709);
    const std::vector<std::tuple<CompressionProperty, PropertyValue, std::int32_t>> cases{
        {P::realTime, true, 0},
        {P::realTime, false, -12900},
        {P::allowFrameReordering, false, 0},
        {P::allowFrameReordering, true, -12900},
        {P::maxFrameDelayCount, std::int64_t{0}, 0},
        {P::maxFrameDelayCount, std::int64_t{-1}, -12902},
        {P::quality, 0.95, -12900},
        {P::colorPrimaries, bt709, 0},
        {P::yCbCrMatrix, std::string("ITU_R_601_4"), -12900},
        {P::averageBitRate, std::int64_t{0}, -12902},
        {P::dataRateLimits, std::vector<std::int64_t>{1000}, -12902},
        {P::maxKeyFrameIntervalDuration, 2.0, 0},
        {P::profileLevel, std::string(ProfileLevelValue::highAutoLevel), 0},
        {P::profileLevel, std::string("H264_Extended_AutoLevel"), -12900},
        {P::encoderID, std::string("another.encoder"), -12900}, // a read-only report
    };
    for (const auto& [key, value, status] : cases) {
        EXPECT_EQ(encoder->setProperty(key, value), status) << nameOf(key);
    }
    EXPECT_EQ(encoder->copyProperty(P::usingHardwareAcceleratedVideoEncoder).value, PropertyValue(false));
    EXPECT_EQ(encoder->copyProperty(P::maxFrameDelayCount).value, PropertyValue(std::int64_t{0}));

    ASSERT_EQ(encoder->prepareToEncodeFrames(), 0);
    // Live: only the rates change.
    EXPECT_EQ(encoder->setProperty(P::averageBitRate, std::int64_t{2'000'000}), 0);
    EXPECT_EQ(encoder->setProperty(P::maxKeyFrameInterval, std::int64_t{10}), -12900);

    encoder->invalidate();
    encoder->invalidate();
    EXPECT_EQ(encoder->setProperty(P::averageBitRate, std::int64_t{2'000'000}), CodecStatus::invalidSession);
    const PixelBuffer frame = PixelBuffer::bgra(320, 208, std::vector<std::uint8_t>(320 * 208 * 4, 0));
    int outputs = 0;
    EXPECT_EQ(
        encoder->encodeFrame(frame, MediaTime::make(0, 30), MediaTime::make(1, 30), std::nullopt,
                             [&outputs](std::int32_t, std::uint32_t, const EncodedSample*) { ++outputs; }),
        CodecStatus::invalidSession);
    EXPECT_EQ(encoder->completeFrames(MediaTime::invalid()), 0);
    EXPECT_EQ(outputs, 0);
}

TEST(X264EncoderBackendTest, RefusesFramesItCannotTake) {
    X264EncoderBackend backend;
    const auto encoder = session(backend);
    const auto handler = [](std::int32_t, std::uint32_t, const EncodedSample*) {
    };
    const PixelBuffer frame = PixelBuffer::bgra(320, 208, std::vector<std::uint8_t>(320 * 208 * 4, 0));
    // Before preparation there is nothing to code with.
    EXPECT_EQ(encoder->encodeFrame(frame, MediaTime::make(0, 30), {}, std::nullopt, handler), -12903);
    ASSERT_EQ(encoder->prepareToEncodeFrames(), 0);
    EXPECT_EQ(encoder->encodeFrame(frame, MediaTime::invalid(), {}, std::nullopt, handler), -12902);
    const auto storage = std::make_shared<const std::vector<std::uint8_t>>(320 * 208 * 3 / 2);
    const PixelBuffer nv12(PixelFormat::nv12, 320, 208, {{0, 320}, {320 * 208, 320}}, storage);
    EXPECT_EQ(encoder->encodeFrame(nv12, MediaTime::make(0, 30), {}, std::nullopt, handler), -12902);
}

} // namespace
} // namespace orvant
