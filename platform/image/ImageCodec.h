#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvant::image {

// A decoded picture: straight RGBA, four bytes a pixel, row after row.
struct RGBAImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

enum class ImageFormat { png, jpeg, gif, tiff, bmp, webp };

// The format the bytes announce by their signature, if it is one of the above.
std::optional<ImageFormat> sniffImageFormat(std::span<const std::uint8_t> bytes);

// Pictures larger than this many pixels are refused before they are decoded.
inline constexpr std::uint64_t largestDecodedPixels = 40'000'000;

// The first picture of a PNG, JPEG, GIF, TIFF, BMP or WebP file; none for anything else, a damaged file
// or one larger than the limit.
std::optional<RGBAImage> decodeImage(std::span<const std::uint8_t> bytes);

// The picture resampled to `width` x `height` (both at least 1).
RGBAImage resized(const RGBAImage& image, std::uint32_t width, std::uint32_t height);

// A baseline JPEG of the picture, its transparency dropped; `quality` from 0 (smallest) to 1 (best).
std::optional<std::vector<std::uint8_t>> encodeJPEG(const RGBAImage& image, double quality);

} // namespace orvant::image
