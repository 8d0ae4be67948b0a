#include "platform/image/PNGEncoder.h"
#include "platform/image/testing/PNGDecoder.h"

#include <array>
#include <gtest/gtest.h>

namespace orvant::image {
namespace {

TEST(PNGEncoderTest, WritesStraightColoursFromPremultipliedPixels) {
    struct Case {
        std::uint32_t premultiplied;
        std::array<std::uint8_t, 4> rgba;
    };
    const Case cases[] = {
        {0xFF102030, {0x10, 0x20, 0x30, 0xFF}}, // opaque: unchanged
        {0x80404000, {0x80, 0x80, 0x00, 0x80}}, // half alpha: channels doubled
        {0x40200010, {0x80, 0x00, 0x40, 0x40}}, // quarter alpha: channels times four
        {0x01010101, {0xFF, 0xFF, 0xFF, 0x01}}, // the faintest white
        {0x00FFFFFF, {0x00, 0x00, 0x00, 0x00}}, // transparent: no colour survives
        {0x10FF0000, {0xFF, 0x00, 0x00, 0x10}}, // a channel above alpha (invalid premultiplication) clamps
    };
    std::vector<std::uint32_t> pixels;
    for (const Case& c : cases) {
        pixels.push_back(c.premultiplied);
    }
    // Three columns, two rows: the row order survives as well.
    auto png = encodePNGFromPremultipliedARGB(pixels, 3, 2);
    ASSERT_TRUE(png.has_value());
    auto decoded = testing::decodePNG(*png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::array<std::uint8_t, 4> got{decoded->rgba[4 * i], decoded->rgba[4 * i + 1],
                                              decoded->rgba[4 * i + 2], decoded->rgba[4 * i + 3]};
        EXPECT_EQ(got, cases[i].rgba) << "pixel " << i;
    }
}

TEST(PNGEncoderTest, RefusesASizeThePixelsDoNotFill) {
    const std::vector<std::uint32_t> pixels(6, 0xFF000000);
    EXPECT_FALSE(encodePNGFromPremultipliedARGB(pixels, 4, 2).has_value());
    EXPECT_FALSE(encodePNGFromPremultipliedARGB(pixels, 0, 0).has_value());
    EXPECT_FALSE(encodePNGFromPremultipliedARGB({}, 0, 0).has_value());
}

} // namespace
} // namespace orvant::image
