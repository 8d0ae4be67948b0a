#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvant::image {

// `width` x `height` pixels, row after row, each a 32-bit value with premultiplied alpha in the top byte
// and red, green, blue below it (the X server's cursor and ARGB picture format), as a PNG of straight
// (not premultiplied) RGBA. None when the size does not match the pixels or libpng fails.
std::optional<std::vector<std::uint8_t>> encodePNGFromPremultipliedARGB(std::span<const std::uint32_t> pixels,
                                                                      std::uint32_t width, std::uint32_t height);

// Straight RGBA, four bytes a pixel, row after row, as a PNG; none when the size does not match.
std::optional<std::vector<std::uint8_t>> encodePNGFromRGBA(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                         std::uint32_t height);

} // namespace orvant::image
