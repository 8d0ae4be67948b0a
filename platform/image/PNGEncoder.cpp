/*
 * Turns pixel buffers into PNG files in memory through libpng's simplified API. Premultiplied
 * pixels are first unpacked and divided by their alpha, then take the same path as straight RGBA.
 * Both entry points check the buffer's length against the given size before reading a pixel.
 */
#include "platform/image/PNGEncoder.h"

#include <algorithm>
#include <png.h>

namespace orvant::image {
namespace {

// Divides the alpha back out, rounding to nearest by adding half the divisor: channel 64 at alpha
// 128 gives (16320 + 64) / 128 = 128. A channel above its alpha would exceed 255, so it is
// clamped. Alpha must not be 0.
std::uint8_t unpremultiplied(std::uint32_t channel, std::uint32_t alpha) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

std::vector<std::uint8_t> straightRGBA(std::span<const std::uint32_t> pixels) {
    std::vector<std::uint8_t> rgba(pixels.size() * 4, 0);
    std::uint8_t* out = rgba.data();
    for (const std::uint32_t pixel : pixels) {
        const std::uint32_t alpha = pixel >> 24;
        // Fully transparent pixels keep the zeros the vector was filled with, which also avoids
        // dividing by 0.
        if (alpha != 0) {
            out[0] = unpremultiplied((pixel >> 16) & 0xFF, alpha);
            out[1] = unpremultiplied((pixel >> 8) & 0xFF, alpha);
            out[2] = unpremultiplied(pixel & 0xFF, alpha);
            out[3] = static_cast<std::uint8_t>(alpha);
        }
        out += 4;
    }
    return rgba;
}

} // namespace

std::optional<std::vector<std::uint8_t>> encodePNGFromPremultipliedARGB(std::span<const std::uint32_t> pixels,
                                                                      std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || std::uint64_t{width} * height != pixels.size()) {
        return std::nullopt;
    }
    return encodePNGFromRGBA(straightRGBA(pixels), width, height);
}

std::optional<std::vector<std::uint8_t>> encodePNGFromRGBA(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                         std::uint32_t height) {
    if (width == 0 || height == 0 || std::uint64_t{width} * height * 4 != rgba.size()) {
        return std::nullopt;
    }
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = width;
    description.height = height;
    description.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (png_image_write_to_memory(&description, nullptr, &size, 0, rgba.data(), 0, nullptr) == 0) {
        png_image_free(&description);
        return std::nullopt;
    }
    std::vector<std::uint8_t> png(size);
    if (png_image_write_to_memory(&description, png.data(), &size, 0, rgba.data(), 0, nullptr) == 0) {
        png_image_free(&description);
        return std::nullopt;
    }
    // The second call stores the length it wrote in size, so the vector ends exactly there.
    png.resize(size);
    return png;
}

} // namespace orvant::image
