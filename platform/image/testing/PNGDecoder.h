#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvant::image::testing {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // straight alpha, row after row
};

// Decodes a PNG to RGBA; none when the bytes are no PNG.
std::optional<DecodedImage> decodePNG(std::span<const std::uint8_t> png);

} // namespace orvant::image::testing
