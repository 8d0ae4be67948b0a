/*
 * Checks a requested display and derives its name, product number and mode list. The constructor
 * throws before it computes the modes, so a constructed descriptor has passed the checks and lists
 * at least the requested mode. The static helpers check nothing themselves.
 */
#include "virtual-display/VirtualDisplayDescriptor.h"

#include "virtual-display/VirtualDisplayError.h"

#include <array>
#include <utility>

namespace orvant {
namespace {

// Largest first; modes() keeps this order in its result.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 7> sixteenByTenSizes{{
    {2560, 1600},
    {2304, 1440},
    {2048, 1280},
    {1920, 1200},
    {1680, 1050},
    {1440, 900},
    {1280, 800},
}};

} // namespace

VirtualDisplayDescriptor::VirtualDisplayDescriptor(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t refreshRate, std::uint32_t scale,
                                                   std::uint32_t serialNumber, double pixelsPerInch)
    : width_(width)
    , height_(height)
    , scale_(scale)
    , serialNumber_(serialNumber)
    , pixelsPerInch_(pixelsPerInch) {
    // The scale is tested before the remainders, so a scale of 0 never reaches a division.
    if (width == 0 || height == 0 || (scale != 1 && scale != 2) || width % scale != 0 || height % scale != 0) {
        throw VirtualDisplayError(VirtualDisplayErrorCase::invalidDimensions);
    }
    // Written so that NaN is refused too.
    if (!(pixelsPerInch >= minimumPixelsPerInch && pixelsPerInch <= maximumPixelsPerInch)) {
        throw VirtualDisplayError(VirtualDisplayErrorCase::pixelDensityOutOfRange);
    }
    modes_ = modes(width, height, refreshRate);
}

std::string VirtualDisplayDescriptor::monitorName() const {
    return std::string(displayName) + " " + std::to_string(serialNumber_);
}

std::uint32_t VirtualDisplayDescriptor::productID(std::uint32_t width, std::uint32_t height) {
    // Results lie between 0x2000 and 0x2FFF. 1440 x 900 gives 112 ^ 90 = 0x2A, so 0x202A; the
    // shifts drop low bits, so 1441 x 900 gives the same.
    return (((height >> 3) ^ (width >> 4)) & 0xFFF) | 0x2000;
}

std::vector<VirtualDisplayMode> VirtualDisplayDescriptor::modes(std::uint32_t width, std::uint32_t height,
                                                               double refreshRate) {
    std::vector<VirtualDisplayMode> result{{width, height, refreshRate}};
    for (const auto& [w, h] : sixteenByTenSizes) {
        // Cross-multiplying in 64 bits avoids both rounding and overflow: for 1920 x 1200, 1680 *
        // 1200 and 1050 * 1920 are both 2016000.
        const bool sameAspect = std::uint64_t{w} * height == std::uint64_t{h} * width;
        // The requested size already leads the list, so its own table entry is skipped.
        if (w <= width && h <= height && (w != width || h != height) && sameAspect) {
            result.push_back({w, h, refreshRate});
        }
    }
    return result;
}

} // namespace orvant
