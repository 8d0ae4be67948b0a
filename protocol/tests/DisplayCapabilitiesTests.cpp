/*
 * Checks the limits, encoding and decoding of the display description. Most cases start from one
 * valid sample and change a single thing, either a member of the struct or a field of its encoded
 * body, so the expected error belongs to that change. The rest combine several faults to fix the
 * order of the checks. Limits are tested through both validate and encodeTLV, and decoding applies
 * them again to what it has read.
 */
#include "protocol/DisplayCapabilities.h"
#include "protocol/TLVBody.h"
#include "protocol/tests/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace testing_support;
using E = BinaryCodingError;

DisplayCapabilities sampleCapabilities() {
    return DisplayCapabilities{.pixelWidth = 2560,
                               .pixelHeight = 1600,
                               .scaleNumerator = 2,
                               .scaleDenominator = 1,
                               .refreshMilliHz = 60'000,
                               .physicalWidthMicrometers = 301'000,
                               .physicalHeightMicrometers = 188'000,
                               .colorSpace = OVColorSpace::displayP3,
                               .supportedCodecs = {VideoCodec::hevc, VideoCodec::h264},
                               .maximumBitrateKbps = 50'000,
                               .maximumFramesPerSecond = 60};
}

// Passing std::nullopt removes the field, and passing bytes replaces its value, even with bytes
// that a valid struct could not produce. An id the body does not have, such as 0, leaves it
// complete.
Bytes bodyWith(std::uint16_t id, std::optional<Bytes> value) {
    return withField(sampleCapabilities().encodeTLV(), id, std::move(value));
}

TEST(VideoCodecAndColorSpaceTest, RawValues) {
    EXPECT_EQ(videoCodecFromRawValue(1), VideoCodec::h264);
    EXPECT_EQ(videoCodecFromRawValue(2), VideoCodec::hevc);
    EXPECT_FALSE(videoCodecFromRawValue(0));
    EXPECT_FALSE(videoCodecFromRawValue(3));
    EXPECT_EQ(allVideoCodecs[0], VideoCodec::h264);
    EXPECT_EQ(colorSpaceFromRawValue(1), OVColorSpace::sRGB);
    EXPECT_FALSE(colorSpaceFromRawValue(3));
}

TEST(DisplayCapabilitiesTest, ValidateLimitsAndTheirOrder) {
    using Change = std::function<void(DisplayCapabilities&)>;
    const std::string dimensions = "display pixel dimensions are outside v1 limits";
    const std::string scale = "v1 supports scale factors 1x and 2x";
    const std::string refresh = "refresh rate is outside v1 limits";
    struct Case {
        const char* name;
        Change change;
        std::optional<std::string> text;
    };
    // Limits are tested on both sides of the edge. The scale is judged as a ratio, so 4/2 counts
    // as 2x and 3/3 as 1x, while 3/2 is refused. Zero needs its own check: with 0/0 the numerator
    // equals both the denominator and twice the denominator, so a plain comparison would accept
    // it. The 319-wide row also breaks scale and codecs, which shows that dimensions are checked
    // first.
    const Case cases[] = {
        {"smallest", [](auto& c) { c.pixelWidth = 320, c.pixelHeight = 200; }, std::nullopt},
        {"largest", [](auto& c) { c.pixelWidth = 7680, c.pixelHeight = 4320; }, std::nullopt},
        {"319 wide, whatever else",
         [](auto& c) { c.pixelWidth = 319, c.scaleDenominator = 0, c.supportedCodecs = {}; }, dimensions},
        {"4321 high", [](auto& c) { c.pixelHeight = 4321; }, dimensions},
        {"2/1", [](auto& c) { c.scaleNumerator = 2, c.scaleDenominator = 1; }, std::nullopt},
        {"4/2", [](auto& c) { c.scaleNumerator = 4, c.scaleDenominator = 2; }, std::nullopt},
        {"3/3", [](auto& c) { c.scaleNumerator = 3, c.scaleDenominator = 3; }, std::nullopt},
        {"3/2", [](auto& c) { c.scaleNumerator = 3, c.scaleDenominator = 2; }, scale},
        {"0/0", [](auto& c) { c.scaleNumerator = 0, c.scaleDenominator = 0; }, scale},
        {"1/2", [](auto& c) { c.scaleNumerator = 1, c.scaleDenominator = 2; }, scale},
        // Twice 32768 is 65536, which wraps to 0 in 16 bits.
        {"0/32768", [](auto& c) { c.scaleNumerator = 0, c.scaleDenominator = 32768; }, scale},
        {"refresh 24000", [](auto& c) { c.refreshMilliHz = 24'000; }, std::nullopt},
        {"refresh 240000", [](auto& c) { c.refreshMilliHz = 240'000; }, std::nullopt},
        {"refresh 23999", [](auto& c) { c.refreshMilliHz = 23'999; }, refresh},
        {"refresh 240001", [](auto& c) { c.refreshMilliHz = 240'001; }, refresh},
        {"no codecs", [](auto& c) { c.supportedCodecs = {}; }, "at least one codec is required"},
        {"bitrate 999", [](auto& c) { c.maximumBitrateKbps = 999; },
         "maximum bitrate is below the v1 minimum"},
        {"bitrate 1000", [](auto& c) { c.maximumBitrateKbps = 1000; }, std::nullopt},
        {"0 fps", [](auto& c) { c.maximumFramesPerSecond = 0; }, "maximum frame rate is outside v1 limits"},
        {"61 fps", [](auto& c) { c.maximumFramesPerSecond = 61; }, "maximum frame rate is outside v1 limits"},
        {"profile at limit", [](auto& c) { c.colorProfileICC = filled(1'048'576); }, std::nullopt},
        {"profile over limit", [](auto& c) { c.colorProfileICC = filled(1'048'577); },
         "ICC profile exceeds the v1 limit"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps one change from leaking into the next.
        DisplayCapabilities capabilities = sampleCapabilities();
        c.change(capabilities);
        auto expected = c.text ? std::optional(E::invalidValue(*c.text)) : std::nullopt;
        EXPECT_EQ(codingError([&] { capabilities.validate(); }), expected) << c.name;
        // Encoding validates first, so an invalid struct gives the same error and no bytes.
        EXPECT_EQ(codingError([&] { capabilities.encodeTLV(); }), expected) << c.name;
    }
}

TEST(DisplayCapabilitiesTest, BodySizeAndRoundTrip) {
    DisplayCapabilities capabilities = sampleCapabilities();
    // Eleven 8-byte headers and 31 bytes of fixed-width values make 119; the two codecs add one
    // byte each.
    EXPECT_EQ(capabilities.encodeTLV().size(), 119u + 2);
    EXPECT_EQ(DisplayCapabilities::decodeTLV(capabilities.encodeTLV()), capabilities);
    capabilities.colorProfileICC = filled(100);
    // A repeated codec is kept, in order, and not merged.
    capabilities.supportedCodecs = {VideoCodec::h264, VideoCodec::h264, VideoCodec::hevc};
    // The profile adds a header and its 100 bytes only when it is set, giving 230 in all.
    EXPECT_EQ(capabilities.encodeTLV().size(), 119u + 3 + 8 + 100);
    EXPECT_EQ(DisplayCapabilities::decodeTLV(capabilities.encodeTLV()), capabilities);
}

TEST(DisplayCapabilitiesTest, DecodeOrderAndDefaults) {
    auto decode = decodingTLV<DisplayCapabilities>;
    // The colour space (id 8) is read first, then the codecs (id 9), and the width only after
    // both. That is why an empty body reports 8 and not 1, and why codec 3 is refused before the
    // missing width is noticed. An empty codec field is readable but fails with the text that
    // validate uses for an empty list. The last row adds a second id 6 to a complete body.
    const DecodeCase cases[] = {
        {"colour space 3 with no codecs", decode(TLVBodyWriter().addUInt8(8, 3).encode()),
         E::invalidValue("unsupported color space")},
        {"no colour space", decode(bodyWith(8, std::nullopt)), E::malformedField(8)},
        {"no colour space, nothing else", decode({}), E::malformedField(8)},
        {"no codec field", decode(bodyWith(9, std::nullopt)), E::malformedField(9)},
        {"codec 3", decode(bodyWith(9, hex("01 03"))), E::invalidValue("unsupported codec identifier")},
        {"codec 3 before missing width", decode(TLVBodyWriter().addUInt8(8, 1).addUInt8(9, 3).encode()),
         E::invalidValue("unsupported codec identifier")},
        {"empty codec field", decode(bodyWith(9, Bytes{})),
         E::invalidValue("at least one codec is required")},
        {"missing width", decode(bodyWith(1, std::nullopt)), E::malformedField(1)},
        {"missing bitrate", decode(bodyWith(10, std::nullopt)), E::malformedField(10)},
        {"short scale", decode(bodyWith(3, hex("02"))), E::truncated()},
        {"long refresh", decode(bodyWith(5, filled(5))), E::invalidValue("expected u32")},
        {"0 fps", decode(bodyWith(11, hex("00 00"))),
         E::invalidValue("maximum frame rate is outside v1 limits")},
        {"repeated id", decode(concat({bodyWith(0, std::nullopt), TLVBodyWriter().addUInt32(6, 1).encode()})),
         E::malformedField(6)},
    };
    expectCodingErrors(cases);

    // The frame rate is the one numeric field that may be absent, and it then becomes 60; a
    // missing bitrate, by contrast, is an error.
    DisplayCapabilities defaults = DisplayCapabilities::decodeTLV(bodyWith(11, std::nullopt));
    EXPECT_EQ(defaults.maximumFramesPerSecond, 60);
    EXPECT_FALSE(defaults.colorProfileICC);
    // The codec list has no count of its own: the field length is the number of codecs, so one
    // byte gives one entry.
    DisplayCapabilities hevcOnly = DisplayCapabilities::decodeTLV(bodyWith(9, hex("02")));
    EXPECT_EQ(hevcOnly.supportedCodecs, std::vector<VideoCodec>{VideoCodec::hevc});
}

} // namespace
} // namespace orvant
