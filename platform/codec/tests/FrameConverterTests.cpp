/*
 * Checks the converter's colours, scaling and refusals, then holds its shortcuts against the plain
 * way of working. The chosen instructions must give the same bytes as the baseline ones, and a
 * conversion of the changed rectangles alone the same bytes as a whole one. Both comparisons run
 * over sizeCases on noise with fixed seeds, and picture() joins the three planes for them. The
 * last test looks at the spans of rows and columns that a change leads to.
 */
#include "platform/codec/FrameConverter.h"

#include "platform/codec/testing/PaintedFrame.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <random>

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
        // Any sample of a flat picture will do. Blue gives a luma of 16 + 219 * 0.0722 = 31.8, so
        // 32; the tolerance of 1 is for integer rounding.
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
    // Kept as a copy, because the same converter is used again for the padded frame.
    const std::vector<std::uint8_t> packed(converter.plane(0), converter.plane(0) + 320 * 64);
    EXPECT_EQ(packed[10 * 320 + 10], 235);
    // The white area ends at output column 160 and row 32, so 158 is still white and 162 black,
    // with two columns left for blending at the edge.
    EXPECT_EQ(packed[30 * 320 + 158], 235);
    EXPECT_EQ(packed[30 * 320 + 162], 16);
    EXPECT_EQ(packed[33 * 320 + 10], 16);
    EXPECT_EQ(packed[63 * 320 + 319], 16);

    // Rows are now 1220 bytes apart instead of 1200. A converter that took the width for the
    // stride would drift further with each row.
    ASSERT_TRUE(converter.convert(paintedFrame(300, 60, colour, 20)));
    EXPECT_EQ(std::vector<std::uint8_t>(converter.plane(0), converter.plane(0) + 320 * 64), packed);
}

TEST(FrameConverterTest, RefusesWhatItCannotConvert) {
    FrameConverter converter(16, 16, 1);
    // 384 bytes are a full 16 x 16 NV12 picture, so the refusal is about the format and not about
    // missing data.
    const auto storage = std::make_shared<const std::vector<std::uint8_t>>(16 * 16 * 3 / 2);
    EXPECT_FALSE(converter.convert(PixelBuffer(PixelFormat::nv12, 16, 16, {{0, 16}, {256, 16}}, storage)));
    EXPECT_FALSE(converter.convert(PixelBuffer::bgra(0, 0, {})));
    EXPECT_THROW(FrameConverter(15, 16, 1), std::invalid_argument);
}

// Random pixels: every rounding and every lane of the row loops is exercised.
PixelBuffer noiseFrame(int width, int height, std::uint32_t seed, std::size_t padding = 0) {
    // The generator's sequence is fixed by the standard and the braces below draw red, green and
    // blue in that order, so a seed gives the same pixels everywhere, whatever the padding.
    std::mt19937 random(seed);
    return paintedFrame(
        width, height,
        [&random](int, int) {
            return Colour{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                          static_cast<std::uint8_t>(random())};
        },
        padding);
}

std::vector<std::uint8_t> picture(FrameConverter& converter, int width, int height) {
    // Reads each plane as one block, which needs a stride equal to the plane's width. A 64 x 48
    // picture gives 3072 + 768 + 768 bytes.
    std::vector<std::uint8_t> planes(converter.plane(0), converter.plane(0) + width * height);
    for (int plane = 1; plane < 3; ++plane) {
        planes.insert(planes.end(), converter.plane(plane), converter.plane(plane) + width * height / 4);
    }
    return planes;
}

struct Sizes {
    int sourceWidth, sourceHeight, width, height;
};
// Same size; rows scaled as 1080 to 1088 are; both ways up and down; a width that leaves a tail after
// the 16-pixel steps.
const std::vector<Sizes> sizeCases{
    {64, 48, 64, 48}, {96, 90, 96, 96}, {70, 50, 96, 64}, {130, 100, 64, 48}, {50, 34, 50, 34},
};

TEST(FrameConverterTest, VectorAndPortableRowLoopsGiveTheSameBytes) {
    for (const Sizes& sizes : sizeCases) {
        // The 12 bytes of padding are three pixels of 0x7F; a vector step that ran past the row
        // and used them would change the output.
        const PixelBuffer frame = noiseFrame(sizes.sourceWidth, sizes.sourceHeight, 7, 12);
        FrameConverter best(sizes.width, sizes.height, 2);
        // The third argument differs as well, 2 against 1, so equal bytes show that neither choice
        // affects the picture.
        FrameConverter portable(sizes.width, sizes.height, 1, FrameConverter::Instructions::baseline);
        ASSERT_TRUE(best.convert(frame));
        ASSERT_TRUE(portable.convert(frame));
        EXPECT_EQ(picture(best, sizes.width, sizes.height), picture(portable, sizes.width, sizes.height))
            << sizes.sourceWidth << "x" << sizes.sourceHeight << " to " << sizes.width << "x" << sizes.height;
    }
}

TEST(FrameConverterTest, ConvertingOnlyTheChangesGivesTheWholeConversion) {
    for (const Sizes& sizes : sizeCases) {
        const PixelBuffer before = noiseFrame(sizes.sourceWidth, sizes.sourceHeight, 1);
        const PixelBuffer noise = noiseFrame(sizes.sourceWidth, sizes.sourceHeight, 2);
        // Changes at the corners, an edge and inside, one of them a single pixel.
        const std::vector<PixelRect> changes{{0, 0, 5, 3},
                                             {sizes.sourceWidth - 1, sizes.sourceHeight - 1, 1, 1},
                                             {sizes.sourceWidth / 3, 7, 9, 11},
                                             {0, sizes.sourceHeight / 2, sizes.sourceWidth, 1}};
        // right() and bottom() are exclusive: for a 64 x 48 source, {63, 47, 1, 1} holds just the
        // last pixel.
        const auto inside = [&](int x, int y) {
            for (const PixelRect& rect : changes) {
                if (x >= rect.x && x < rect.right() && y >= rect.y && y < rect.bottom()) {
                    return true;
                }
            }
            return false;
        };
        // Takes noise inside the changes and the old pixels elsewhere, so the list names every
        // pixel that differs. The partial conversion relies on that.
        const PixelBuffer after = paintedFrame(sizes.sourceWidth, sizes.sourceHeight, [&](int x, int y) {
            const PixelBuffer& from = inside(x, y) ? noise : before;
            const std::uint8_t* pixel = from.data(0) + static_cast<std::size_t>(y) * from.stride(0) + x * 4;
            // Memory holds blue first, while a Colour starts with red; paintedFrame swaps them
            // back.
            return Colour{pixel[2], pixel[1], pixel[0]};
        });
        FrameConverter partly(sizes.width, sizes.height, 2);
        FrameConverter wholly(sizes.width, sizes.height, 2);
        ASSERT_TRUE(partly.convert(before, changes)); // no picture yet: converted whole
        // Samples that no change reaches stay from the first picture. The result equals a whole
        // conversion only if each output sample that draws on a changed pixel is redone, also
        // where scaling carries a change past its rectangle.
        ASSERT_TRUE(partly.convert(after, changes));
        ASSERT_TRUE(wholly.convert(after));
        EXPECT_EQ(picture(partly, sizes.width, sizes.height), picture(wholly, sizes.width, sizes.height))
            << sizes.sourceWidth << "x" << sizes.sourceHeight << " to " << sizes.width << "x" << sizes.height;
        // Nothing changed: nothing to convert, the picture stays.
        ASSERT_TRUE(partly.convert(after, {}));
        EXPECT_EQ(picture(partly, sizes.width, sizes.height), picture(wholly, sizes.width, sizes.height));
    }
}

TEST(FrameConverterTest, OnlyTheRowsAndColumnsThatSampleAChangeAreConverted) {
    FrameConverter converter(1920, 1088, 1);
    // The constructor is given just the output size, so a frame must be converted first to make
    // the source size known.
    ASSERT_TRUE(converter.convert(noiseFrame(1920, 1080, 3)));
    // One glyph: a few row pairs of a few dozen columns, not the frame.
    const auto spans = converter.spansSampling({{600, 500, 6, 13}});
    ASSERT_EQ(spans.size(), 1u);
    // Source rows 500 to 512 land near output rows 504 to 516, about seven pairs, so the bound of
    // 8 leaves room for little more.
    EXPECT_LE(spans[0].pairEnd - spans[0].pairBegin, 8);
    EXPECT_LE(spans[0].columnEnd - spans[0].columnBegin, 8);
    // The upper bounds alone would accept a span that is too narrow; these two make sure that
    // columns 600 to 605 are in it.
    EXPECT_LE(spans[0].columnBegin, 600);
    EXPECT_GE(spans[0].columnEnd, 606);
    // Two changes on overlapping rows are one span.
    EXPECT_EQ(converter.spansSampling({{0, 0, 4, 4}, {100, 2, 4, 4}, {0, 900, 4, 4}}).size(), 2u);
    // The first rectangle ends at -40 and the second starts at 2000, beyond the 1920 columns, so
    // nothing is left of either.
    EXPECT_TRUE(converter.spansSampling({{-50, -50, 10, 10}, {2000, 0, 5, 5}}).empty());
}

} // namespace
} // namespace orvant
