/*
 * Reads a PNG from memory in libpng's two steps, header first and pixels second, so that tests can
 * compare the result.
 */
#include "platform/image/testing/PNGDecoder.h"

#include <png.h>

namespace orvant::image::testing {

std::optional<DecodedImage> decodePNG(std::span<const std::uint8_t> png) {
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&description, png.data(), png.size()) == 0) {
        return std::nullopt;
    }
    // Set between the two steps: the buffer size depends on it, and libpng converts the file's own
    // format to it.
    description.format = PNG_FORMAT_RGBA;
    DecodedImage image{description.width, description.height, {}};
    image.rgba.resize(PNG_IMAGE_SIZE(description));
    if (png_image_finish_read(&description, nullptr, image.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&description);
        return std::nullopt;
    }
    return image;
}

} // namespace orvant::image::testing
