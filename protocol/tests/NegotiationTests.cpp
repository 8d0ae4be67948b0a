/*
 * Checks how a viewer's display capabilities and a server quality policy are reduced to one
 * session offer, and which error is raised when no offer is possible. The tests start from one
 * valid viewer description, change a few fields and compare either the complete offer or the error
 * case. Policy clamping is tested apart from negotiation, because the offers depend on the clamped
 * values.
 */
#include "protocol/CapabilityNegotiationError.h"
#include "protocol/CapabilityNegotiator.h"
#include "protocol/tests/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace testing_support;
using Case = CapabilityNegotiationError::Case;

// Valid baseline: 2560x1600 pixels at scale 2/1 gives a logical size of 1280x800. A new value is
// returned on each call, so a test can edit its copy freely.
DisplayCapabilities retinaLaptop() {
    return DisplayCapabilities{.pixelWidth = 2560,
                               .pixelHeight = 1600,
                               .scaleNumerator = 2,
                               .scaleDenominator = 1,
                               .refreshMilliHz = 60'000,
                               .colorSpace = OVColorSpace::sRGB,
                               .supportedCodecs = {VideoCodec::h264},
                               .maximumBitrateKbps = 50'000,
                               .maximumFramesPerSecond = 60};
}

// Lower than the baseline viewer in both frame rate (30 against 60) and bitrate (20,000 against
// 50,000), so these numbers decide the offer until a test lowers the viewer's own.
const ServerQualityPolicy nativePolicy(30, 20'000);

// Reduces a refusal to its case, and gives nullopt when no negotiation error was caught, so a test
// that expects a case also fails if an offer is made.
std::optional<Case> negotiationFailure(const DisplayCapabilities& capabilities,
                                       const ServerQualityPolicy& policy) {
    auto error =
        errorOf<CapabilityNegotiationError>([&] { CapabilityNegotiator::offer(capabilities, policy); });
    return error ? std::optional(error->errorCase()) : std::nullopt;
}

// Frame rates are held to 1 through 60 and bitrates to at least 1000: 61 becomes 60 and 999
// becomes 1000, while 24 and 8000 pass unchanged.
TEST(ServerQualityPolicyTest, ClampsIntoItsRange) {
    EXPECT_EQ(ServerQualityPolicy(0, 0), ServerQualityPolicy(1, 1000));
    EXPECT_EQ(ServerQualityPolicy(61, 999).maximumFramesPerSecond(), 60);
    EXPECT_EQ(ServerQualityPolicy(61, 999).preferredBitrateKbps(), 1000u);
    EXPECT_EQ(ServerQualityPolicy(24, 8000).maximumFramesPerSecond(), 24);
}

TEST(CapabilityNegotiatorTest, OffersTheLowestCommonQuality) {
    using Change = std::function<void(DisplayCapabilities&)>;
    struct Example {
        const char* name;
        Change change;
        ServerQualityPolicy policy;
        SessionOffer expected;
    };
    // The expected arguments are pixel size, logical size, scale, frame rate, codec and bitrate.
    // The frame rate is the lowest of policy, viewer ceiling and whole refresh rate: 59,940 mHz is
    // rounded down to 59, which is below the policy's 60.
    const Example examples[] = {
        {"native policy", [](auto&) {}, nativePolicy,
         SessionOffer(2560, 1600, 1280, 800, 2, 30, VideoCodec::h264, 20'000)},
        {"viewer bitrate lower", [](auto& c) { c.maximumBitrateKbps = 8000; }, nativePolicy,
         SessionOffer(2560, 1600, 1280, 800, 2, 30, VideoCodec::h264, 8000)},
        {"59.94 Hz counts as 59", [](auto& c) { c.refreshMilliHz = 59'940; }, ServerQualityPolicy(60, 20'000),
         SessionOffer(2560, 1600, 1280, 800, 2, 59, VideoCodec::h264, 20'000)},
        {"viewer frame ceiling lowest", [](auto& c) { c.maximumFramesPerSecond = 24; },
         ServerQualityPolicy(60, 20'000),
         SessionOffer(2560, 1600, 1280, 800, 2, 24, VideoCodec::h264, 20'000)},
        {"hevc listed first",
         [](auto& c) {
             c.supportedCodecs = {VideoCodec::hevc, VideoCodec::h264};
         },
         nativePolicy, SessionOffer(2560, 1600, 1280, 800, 2, 30, VideoCodec::h264, 20'000)},
        {"odd width at 1x", [](auto& c) { c.pixelWidth = 1921, c.pixelHeight = 1080, c.scaleNumerator = 1; },
         nativePolicy, SessionOffer(1921, 1080, 1921, 1080, 1, 30, VideoCodec::h264, 20'000)},
        {"scale 4/2 as 2/1", [](auto& c) { c.scaleNumerator = 4, c.scaleDenominator = 2; }, nativePolicy,
         SessionOffer(2560, 1600, 1280, 800, 2, 30, VideoCodec::h264, 20'000)},
        {"clamped policy", [](auto&) {}, ServerQualityPolicy(0, 0),
         SessionOffer(2560, 1600, 1280, 800, 2, 1, VideoCodec::h264, 1000)},
    };
    for (const Example& example : examples) {
        DisplayCapabilities capabilities = retinaLaptop();
        example.change(capabilities);
        EXPECT_EQ(CapabilityNegotiator::offer(capabilities, example.policy), example.expected)
            << example.name;
    }
}

// When several things are wrong at once, the earliest check decides the error, so some inputs here
// carry two problems on purpose.
TEST(CapabilityNegotiatorTest, RefusalsInStepOrder) {
    DisplayCapabilities hevcOnly = retinaLaptop();
    hevcOnly.supportedCodecs = {VideoCodec::hevc};
    EXPECT_EQ(negotiationFailure(hevcOnly, nativePolicy), Case::noCommonCodec);

    // 1921 pixels at 2x would be 960.5 logical pixels. Once the codec is unusable too, the codec
    // error is the one reported.
    DisplayCapabilities oddAtTwoX = retinaLaptop();
    oddAtTwoX.pixelWidth = 1921;
    oddAtTwoX.pixelHeight = 1080;
    EXPECT_EQ(negotiationFailure(oddAtTwoX, nativePolicy), Case::nonIntegralLogicalSize);
    oddAtTwoX.supportedCodecs = {VideoCodec::hevc};
    EXPECT_EQ(negotiationFailure(oddAtTwoX, nativePolicy), Case::noCommonCodec);

    // The width still divides evenly here, so 1601 / 2 = 800.5 shows that the height is checked on
    // its own.
    DisplayCapabilities oddHeight = retinaLaptop();
    oddHeight.pixelHeight = 1601;
    EXPECT_EQ(negotiationFailure(oddHeight, nativePolicy), Case::nonIntegralLogicalSize);

    // Copied from the viewer without a common codec, so getting the dimension error proves that
    // the limits are checked before codecs. It is a coding error, not a negotiation error.
    DisplayCapabilities tooNarrow = hevcOnly;
    tooNarrow.pixelWidth = 100;
    EXPECT_EQ(codingError([&] { CapabilityNegotiator::offer(tooNarrow, nativePolicy); }),
              BinaryCodingError::invalidValue("display pixel dimensions are outside v1 limits"));
    EXPECT_STREQ(CapabilityNegotiationError(Case::nonIntegralLogicalSize).what(), "nonIntegralLogicalSize");
}

} // namespace
} // namespace orvant
