/*
 * Converts painted BGRA frames to separate luma and chroma planes and checks the colours, the
 * scaling, the handling of padded rows and the refusals. Each test builds a converter for one
 * output size, calls convert and only then reads the planes, since they hold the latest picture.
 */
#include "platform/codec/FrameConverter.h"

#include "platform/codec/testing/PaintedFrame.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace orvant {
namespace {

TEST(FrameConverterTest, UsesTheBT709LimitedRangeMatrix) {
    struct Case {
        const char* name;
        Colour rgb;
        int y, cb, cr; // BT.709, limited range, rounded
    };
    const std::vector<Case> cases{
        {"black", {0, 0, 0}, 16, 128, 128},  {"white", {255, 255, 255}, 235, 128, 128},
        {"red", {255, 0, 0}, 63, 102, 240},  {"green", {0, 255, 0}, 173, 42, 26},
        {"blue", {0, 0, 255}, 32, 240, 118}, {"grey", {128, 128, 128}, 126, 128, 128},
    };
    FrameConverter converter(16, 16, 2);
    for (const Case& c : cases) {
        ASSERT_TRUE(converter.convert(paintedFrame(16, 16, [&c](int, int) { return c.rgb; })));
        // The picture is flat, so one sample speaks for its plane; the chroma planes are 8 x 8
        // here. Red gives 16 + 219 * 0.2126 = 62.6, so 63, and a difference of 1 is left for
        // integer rounding.
        EXPECT_NEAR(converter.plane(0)[5 * converter.stride(0) + 3], c.y, 1) << c.name;
        EXPECT_NEAR(converter.plane(1)[2 * converter.stride(1) + 1], c.cb, 1) << c.name;
        EXPECT_NEAR(converter.plane(2)[2 * converter.stride(2) + 1], c.cr, 1) << c.name;
    }
}

TEST(FrameConverterTest, ScalesToTheOutputSizeAndIgnoresRowPadding) {
    // 300 x 60 to 320 x 64: the white left half and top half keep their relative extent.
    const auto colour = [](int x, int y) {
        return x < 150 && y < 30 ? Colour{255, 255, 255} : Colour{0, 0, 0};
    };
    FrameConverter converter(320, 64, 3);
    ASSERT_TRUE(converter.convert(paintedFrame(300, 60, colour)));
    // A copy, so that the second conversion below cannot alter what it is compared with.
    const std::vector<std::uint8_t> packed(converter.plane(0), converter.plane(0) + 320 * 64);
    EXPECT_EQ(packed[10 * 320 + 10], 235);
    // Column 150 of 300 lands on 160 of 320 and row 30 of 60 on 32 of 64; the samples lie just
    // beside these edges.
    EXPECT_EQ(packed[30 * 320 + 158], 235);
    EXPECT_EQ(packed[30 * 320 + 162], 16);
    EXPECT_EQ(packed[33 * 320 + 10], 16);
    EXPECT_EQ(packed[63 * 320 + 319], 16);

    ASSERT_TRUE(converter.convert(paintedFrame(300, 60, colour, 20)));
    EXPECT_EQ(std::vector<std::uint8_t>(converter.plane(0), converter.plane(0) + 320 * 64), packed);
}

TEST(FrameConverterTest, RefusesWhatItCannotConvert) {
    FrameConverter converter(16, 16, 1);
    // 256 bytes of luma and 128 of chroma: the buffer is complete, so only its format can be the
    // reason to refuse.
    const auto storage = std::make_shared<const std::vector<std::uint8_t>>(16 * 16 * 3 / 2);
    EXPECT_FALSE(converter.convert(PixelBuffer(PixelFormat::nv12, 16, 16, {{0, 16}, {256, 16}}, storage)));
    EXPECT_FALSE(converter.convert(PixelBuffer::bgra(0, 0, {})));
    EXPECT_THROW(FrameConverter(15, 16, 1), std::invalid_argument);
}

} // namespace
} // namespace orvant
