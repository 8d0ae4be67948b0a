#include "platform/codec/X264EncoderBackend.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

EncoderSettings settings(std::int32_t width = 320, std::int32_t height = 208,
                         std::vector<H264Profile> profiles = {H264Profile::high}) {
    return EncoderSettings(width, height, 30, EncoderRate(1'000'000, DataRateLimit{312'500, 1}), 60, 2.0,
                           std::move(profiles));
}

std::shared_ptr<CompressionSession> session(X264EncoderBackend& backend) {
    auto creation = backend.createSession(settings(), codecTypeH264, std::nullopt);
    EXPECT_FALSE(creation.error);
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
        std::string_view codec;
        std::optional<EncoderSpecification> specification;
        std::optional<CodecError> error;
    };
    const std::vector<Case> cases{
        {"hardware required", codecTypeH264, EncoderSpecification{true, true, true, std::nullopt},
         CodecError::noEncoder},
        {"other encoder", codecTypeH264, EncoderSpecification{std::nullopt, std::nullopt, std::nullopt, "hw"},
         CodecError::noEncoder},
        {"other codec", "hvc1", std::nullopt, CodecError::noEncoder},
        {"hardware enabled falls back to software", codecTypeH264,
         EncoderSpecification{std::nullopt, true, true, std::nullopt}, std::nullopt},
        {"software by name", codecTypeH264,
         EncoderSpecification{std::nullopt, false, std::nullopt, std::string(softwareH264EncoderID)}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto creation = backend.createSession(settings(), c.codec, c.specification);
        EXPECT_EQ(creation.error, c.error) << c.name;
        EXPECT_EQ(creation.session != nullptr, !c.error) << c.name;
    }
    // I420 needs even sizes: the settings refuse an odd one before any session.
    EXPECT_THROW(settings(321, 208), std::invalid_argument);
}

TEST(X264EncoderBackendTest, ReportsItselfAndTakesRatesUntilInvalidated) {
    X264EncoderBackend backend;
    for (const auto& profiles : std::vector<std::vector<H264Profile>>{
             {}, {H264Profile::high}, {H264Profile::main}, {H264Profile::baseline, H264Profile::high}}) {
        EXPECT_TRUE(backend.createSession(settings(320, 208, profiles), codecTypeH264, std::nullopt).session);
    }
    const auto encoder = session(backend);
    const auto report = encoder->report();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->usingHardwareAcceleratedVideoEncoder);
    EXPECT_EQ(report->encoderID, std::string(softwareH264EncoderID));
    EXPECT_EQ(report->maxFrameDelayCount, 0);

    // Live: the rate changes from the next frame on.
    EXPECT_EQ(encoder->setRate(EncoderRate(2'000'000)), std::nullopt);

    encoder->invalidate();
    encoder->invalidate();
    EXPECT_EQ(encoder->setRate(EncoderRate(2'000'000)), CodecError::invalidSession);
    EXPECT_FALSE(encoder->report());
    const PixelBuffer frame = PixelBuffer::bgra(320, 208, std::vector<std::uint8_t>(320 * 208 * 4, 0));
    int outputs = 0;
    EXPECT_EQ(encoder->encodeFrame(frame, MediaTime::make(0, 30), MediaTime::make(1, 30), std::nullopt,
                                   [&outputs](std::optional<CodecError>, const EncodedSample*) { ++outputs; }),
              CodecError::invalidSession);
    encoder->completeFrames();
    EXPECT_EQ(outputs, 0);
}

TEST(X264EncoderBackendTest, RefusesFramesItCannotTake) {
    X264EncoderBackend backend;
    const auto encoder = session(backend);
    const auto handler = [](std::optional<CodecError>, const EncodedSample*) {
    };
    const PixelBuffer frame = PixelBuffer::bgra(320, 208, std::vector<std::uint8_t>(320 * 208 * 4, 0));
    EXPECT_EQ(encoder->encodeFrame(frame, MediaTime::invalid(), {}, std::nullopt, handler), CodecError::parameter);
    const auto storage = std::make_shared<const std::vector<std::uint8_t>>(320 * 208 * 3 / 2);
    const PixelBuffer nv12(PixelFormat::nv12, 320, 208, {{0, 320}, {320 * 208, 320}}, storage);
    EXPECT_EQ(encoder->encodeFrame(nv12, MediaTime::make(0, 30), {}, std::nullopt, handler), CodecError::parameter);
    EXPECT_EQ(encoder->encodeFrame(frame, MediaTime::make(0, 30), {}, std::nullopt, nullptr), CodecError::parameter);
}

} // namespace
} // namespace orvant
