/*
 * Checks UTF-8 strictly while turning it into code points. decode collects them, and
 * trimmedWhiteSpace only notes where the outer non-space ones lie. Both walk the text through
 * decodeAt, step by the length it returns and give nothing at the first malformed sequence,
 * wherever it stands.
 */
#include "security/UTF8.h"

#include <algorithm>

namespace orvant::utf8 {

namespace {

// Decodes the code point at `text[i]`; returns its byte length, 0 when it is malformed.
std::size_t decodeAt(std::string_view text, std::size_t i, char32_t& value) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Callers keep `i` below the size, so the subtraction cannot wrap.
    if (text.size() - i < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // `minimum` is the smallest value that needs this many bytes: C0 80 decodes to 0, below 0x80,
    // and is refused, while E2 82 AC gives 0x20AC and passes.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

std::optional<std::u32string> decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t value = 0;
        const std::size_t length = decodeAt(text, i, value);
        if (length == 0) {
            return std::nullopt;
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

std::optional<std::string_view> trimmedWhiteSpace(std::string_view text) {
    // These starting values leave `first` at or above `end` when no other character is found, so
    // text of white space alone yields an empty view, not nullopt. For " a " they finish as 1 and
    // 2, a view of one byte.
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t value = 0;
        const std::size_t length = decodeAt(text, i, value);
        if (length == 0) {
            return std::nullopt;
        }
        if (!isWhiteSpace(value)) {
            first = std::min(first, i);
            end = i + length;
        }
        i += length;
    }
    return first < end ? text.substr(first, end - first) : std::string_view();
}

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

} // namespace orvant::utf8
