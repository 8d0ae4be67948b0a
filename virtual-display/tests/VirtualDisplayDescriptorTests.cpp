/*
 * Pins down the descriptor's checks, mode list, product number and physical size, and the code and
 * text of each error case. Most tests walk a table of inputs and expected results, and codeFor
 * turns the constructor's exception into a number the table can hold. No display server is needed,
 * since descriptors and errors are plain values.
 */
#include "virtual-display/VirtualDisplayDescriptor.h"
#include "virtual-display/VirtualDisplayError.h"

#include <cmath>
#include <gtest/gtest.h>

namespace orvant {
namespace {

// The record code a request gets: 0 when the descriptor is made.
std::int32_t codeFor(std::uint32_t width, std::uint32_t height, std::uint32_t scale, double pixelsPerInch) {
    try {
        // Refresh rate and serial number are fixed because the constructor does not check them;
        // the descriptor itself is dropped at once.
        VirtualDisplayDescriptor(width, height, 60, scale, 4096, pixelsPerInch);
        return 0;
    } catch (const VirtualDisplayError& error) {
        return error.code();
    }
}

// Codes are the error case's position plus one: 2 for dimensions or scale, 3 for density. The
// density limits are tried from both sides, so 50.0 and 600.0 pass while 49.9 and 600.1 fail.
TEST(VirtualDisplayDescriptorTest, RefusesBadSizesScalesAndDensities) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t scale;
        double pixelsPerInch;
        std::int32_t code;
    };
    const Case cases[] = {
        {2880, 1800, 2, 220.0, 0},
        {1921, 1200, 2, 220.0, 2}, // width not divisible by the scale
        {1920, 1201, 2, 220.0, 2},
        {1920, 1200, 3, 220.0, 2},
        {1920, 1200, 0, 220.0, 2},
        {0, 1200, 1, 220.0, 2},
        {1921, 1201, 1, 220.0, 0}, // odd sizes are fine at scale 1
        {1920, 1200, 1, 50.0, 0},
        {1920, 1200, 1, 600.0, 0},
        {1920, 1200, 1, 49.9, 3},
        {1920, 1200, 1, 600.1, 3},
        {1920, 1200, 1, std::nan(""), 3},
        {1921, 1200, 2, 600.1, 2}, // dimensions are judged first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codeFor(c.width, c.height, c.scale, c.pixelsPerInch), c.code)
            << c.width << "x" << c.height << " scale " << c.scale << " at " << c.pixelsPerInch << " ppi";
    }
}

// Compares whole vectors, so order counts as well: the requested mode first, then the table sizes
// from large to small.
TEST(VirtualDisplayDescriptorTest, AddsTheSixteenByTenSizesOfTheSameAspectThatFit) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::vector<VirtualDisplayMode> modes;
    };
    // 2560 x 1600 and 1280 x 800 are table sizes themselves and must be listed only once. 2560 x
    // 1601 gets no extras because the aspect test is exact: 2304 * 1601 is 3688704, but 1440 *
    // 2560 is 3686400.
    const Case cases[] = {
        {2880, 1800, {{2880, 1800, 60}, {2560, 1600, 60}, {2304, 1440, 60}, {2048, 1280, 60}, {1920, 1200, 60},
                      {1680, 1050, 60}, {1440, 900, 60}, {1280, 800, 60}}},
        {2560, 1600, {{2560, 1600, 60}, {2304, 1440, 60}, {2048, 1280, 60}, {1920, 1200, 60}, {1680, 1050, 60},
                      {1440, 900, 60}, {1280, 800, 60}}},
        {1920, 1080, {{1920, 1080, 60}}},
        {1280, 800, {{1280, 800, 60}}},
        {2560, 1601, {{2560, 1601, 60}}}, // not exactly 16:10
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualDisplayDescriptor::modes(c.width, c.height, 60), c.modes) << c.width << "x" << c.height;
    }
    // Goes through the constructor this time, with 30 instead of 60, to show that its refresh rate
    // reaches each mode.
    const VirtualDisplayDescriptor descriptor(1440, 900, 30, 1, 4096, 110);
    EXPECT_EQ(descriptor.modes(), (std::vector<VirtualDisplayMode>{{1440, 900, 30}, {1280, 800, 30}}));
}

TEST(VirtualDisplayDescriptorTest, DerivesIdentityAndPhysicalSize) {
    // 1800 >> 3 is 225 and 2880 >> 4 is 180; their XOR is 85, or 0x55.
    EXPECT_EQ(VirtualDisplayDescriptor::productID(2880, 1800), 0x2055u);
    EXPECT_EQ(VirtualDisplayDescriptor::productID(1920, 1080), 0x20FFu); // (135 ^ 120) | 0x2000
    // 8191 ^ 4095 is 4096, one bit above the 12-bit mask, so only 0x2000 is left.
    EXPECT_EQ(VirtualDisplayDescriptor::productID(65535, 65535), 0x2000u | ((8191 ^ 4095) & 0xFFF));

    // 254 pixels per inch are exactly 10 per millimetre, so the expected sizes are whole numbers.
    const VirtualDisplayDescriptor descriptor(2880, 1800, 60, 2, 123456, 254.0);
    EXPECT_EQ(descriptor.productID(), 0x2055u);
    EXPECT_DOUBLE_EQ(descriptor.widthMillimetres(), 288.0);
    EXPECT_DOUBLE_EQ(descriptor.heightMillimetres(), 180.0);
    EXPECT_EQ(descriptor.monitorName(), "Orvant Virtual Display 123456");
}

// The rows follow the order of the enum, which the codes depend on: moving or inserting a case
// shifts the codes and fails here.
TEST(VirtualDisplayErrorTest, RecordCodesAndMessages) {
    const std::pair<VirtualDisplayErrorCase, const char*> cases[] = {
        {VirtualDisplayErrorCase::classesUnavailable, "CGVirtualDisplay classes are unavailable"},
        {VirtualDisplayErrorCase::invalidDimensions, "invalid dimensions or scale factor"},
        {VirtualDisplayErrorCase::pixelDensityOutOfRange, "pixels-per-inch is outside the accepted range"},
        {VirtualDisplayErrorCase::descriptorRejected, "CGVirtualDisplay rejected the descriptor"},
        {VirtualDisplayErrorCase::settingsRejected, "CGVirtualDisplay rejected the mode settings"},
    };
    std::int32_t code = 1;
    for (const auto& [errorCase, message] : cases) {
        const VirtualDisplayError error(errorCase);
        EXPECT_EQ(error.code(), code++);
        EXPECT_STREQ(error.what(), message);
    }
}

} // namespace
} // namespace orvant
