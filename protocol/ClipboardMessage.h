#pragma once

#include "protocol/Bytes.h"

#include <optional>

namespace orvant {

enum class ClipboardFormat : std::uint8_t { text = 1, png = 2, tiff = 3 };

std::optional<ClipboardFormat> clipboardFormatFromRawValue(std::uint8_t raw);

// Clipboard content in one format: UTF-8 text without terminator, or PNG or TIFF image data.
struct ClipboardMessage {
    ClipboardFormat format = ClipboardFormat::text;
    Bytes data;

    // Raises malformedField(2) for data over the 4 MiB field cap.
    Bytes encodeTLV() const;
    // Scans the fields in order; the last occurrence of an id wins, but a bad format fails at once.
    static ClipboardMessage decodeTLV(ByteView body);

    friend bool operator==(const ClipboardMessage&, const ClipboardMessage&) = default;
};

} // namespace orvant
