/*
 * Walks the text once, byte by byte, and builds a copy in which whatever could break a log line is
 * replaced by a visible escape. Single bytes are judged first; the two helpers then recognise the
 * multi-byte sequences, and the loop skips the bytes they cover.
 */
#include "platform/log/LogLine.h"

#include <fmt/format.h>

namespace orvant {

namespace {

// The UTF-8 forms of U+2028 and U+2029 differ only in their last byte.
bool isLineOrParagraphSeparator(std::string_view text, std::size_t at) {
    // The length is checked first, so a sequence cut off by the end of the text is no match and is
    // copied as it is.
    return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xE2 &&
           static_cast<unsigned char>(text[at + 1]) == 0x80 &&
           (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
            static_cast<unsigned char>(text[at + 2]) == 0xA9);
}

// U+0080 to U+009F are C2 80 to C2 9F.
bool isC1Control(std::string_view text, std::size_t at) {
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC2 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

} // namespace

std::string logLine(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass the c <
        // 0x20 test.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\\') {
            // Doubled, so a backslash followed by n in the input cannot be mistaken for an escaped
            // line feed.
            escaped += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            escaped += fmt::format("\\u{:04x}", c);
        } else if (isC1Control(text, i)) {
            escaped += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
            i += 1;
        } else if (isLineOrParagraphSeparator(text, i)) {
            escaped += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            escaped += text[i];
        }
    }
    return escaped;
}

} // namespace orvant
