#include "web-bridge/sessions/ClipboardImages.h"

#include "platform/image/ImageCodec.h"
#include "platform/image/PNGEncoder.h"

#include <algorithm>
#include <cmath>

namespace orvant::ClipboardImages {

std::optional<Preview> prepareImagePreview(ByteView bytes, std::uint32_t maximumSide) {
    const std::optional<image::RGBAImage> decoded = image::decodeImage(bytes);
    if (!decoded || decoded->width == 0 || decoded->height == 0)
        return std::nullopt;
    const bool fits = decoded->width <= maximumSide && decoded->height <= maximumSide &&
                      bytes.size() <= unchangedPreviewBytes;
    if (fits) {
        if (image::sniffImageFormat(bytes) == image::ImageFormat::png)
            return Preview{Preview::Format::png, decoded->width, decoded->height, Bytes(bytes.begin(), bytes.end())};
        std::optional<Bytes> png = image::encodePNGFromRGBA(decoded->pixels, decoded->width, decoded->height);
        if (!png)
            return std::nullopt;
        return Preview{Preview::Format::png, decoded->width, decoded->height, std::move(*png)};
    }
    const double scale = std::min({1.0, static_cast<double>(maximumSide) / decoded->width,
                                   static_cast<double>(maximumSide) / decoded->height});
    const auto width = static_cast<std::uint32_t>(std::max(1.0, std::round(decoded->width * scale)));
    const auto height = static_cast<std::uint32_t>(std::max(1.0, std::round(decoded->height * scale)));
    const image::RGBAImage resized =
        width == decoded->width && height == decoded->height ? *decoded : image::resized(*decoded, width, height);
    std::optional<Bytes> jpeg = image::encodeJPEG(resized, previewJPEGQuality);
    if (!jpeg)
        return std::nullopt;
    return Preview{Preview::Format::jpeg, width, height, std::move(*jpeg)};
}

std::optional<Bytes> pngForPasteboard(ByteView bytes) {
    const std::optional<image::RGBAImage> decoded = image::decodeImage(bytes);
    if (!decoded)
        return std::nullopt;
    return image::encodePNGFromRGBA(decoded->pixels, decoded->width, decoded->height);
}

} // namespace orvant::ClipboardImages
