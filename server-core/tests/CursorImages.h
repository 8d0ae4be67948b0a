#pragma once

#include "platform/image/testing/PNGDecoder.h"
#include "security/Base64.h"
#include "server-core/display/CursorSnapshot.h"

#include <array>
#include <optional>
#include <vector>
#include <string_view>

namespace orvant::testing {

// The image a snapshot's data URL holds; none unless it is a PNG data URL.
inline std::optional<image::testing::DecodedImage> imageOf(const CursorSnapshot& snapshot) {
    constexpr std::string_view prefix = "data:image/png;base64,";
    if (!std::string_view(snapshot.dataUrl).starts_with(prefix)) {
        return std::nullopt;
    }
    auto png = base64::decodeStrict(std::string_view(snapshot.dataUrl).substr(prefix.size()));
    if (!png) {
        return std::nullopt;
    }
    return image::testing::decodePNG(*png);
}

// A cursor image of many colours in premultiplied ARGB: opaque rows and rows at alpha 0x55, where
// un-premultiplying multiplies each channel by exactly 3, so the straight colours are known exactly.
inline std::vector<std::uint32_t> gradientPixels(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            pixels.push_back(y % 2 == 0 ? 0xFF004000u | ((x * 8) & 0xFF) << 16 : 0x55001000u | (x % 86) << 16);
        }
    }
    return pixels;
}

// What gradientPixels shows at (x, y) as straight RGBA.
inline std::array<std::uint8_t, 4> gradientRGBA(std::uint32_t x, std::uint32_t y) {
    if (y % 2 == 0) {
        return {static_cast<std::uint8_t>((x * 8) & 0xFF), 0x40, 0x00, 0xFF};
    }
    return {static_cast<std::uint8_t>(3 * (x % 86)), 0x30, 0x00, 0x55};
}

} // namespace orvant::testing
