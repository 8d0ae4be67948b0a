#pragma once

#include "protocol/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>

// The images the clipboard carries between host and browser. Whatever the format, what leaves is one a
// browser and the desktop can both read: PNG, or JPEG for a preview that had to be shrunk.
namespace orvant::ClipboardImages {

inline constexpr std::uint32_t previewSide = 1280;
inline constexpr std::size_t unchangedPreviewBytes = 800'000;
inline constexpr double previewJPEGQuality = 0.85;

struct Preview {
    enum class Format { png, jpeg };
    Format format = Format::png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes bytes;
};

// The image for a browser: a PNG within `maximumSide` on both sides and the byte limit as it is; any other
// image within them as PNG; a larger one scaled to fit (halves rounded away from zero) as JPEG. None when
// the bytes are no image.
std::optional<Preview> prepareImagePreview(ByteView bytes, std::uint32_t maximumSide = previewSide);

// A browser's image for the desktop, as PNG whatever it was; none when the bytes are no image.
std::optional<Bytes> pngForPasteboard(ByteView bytes);

} // namespace orvant::ClipboardImages
