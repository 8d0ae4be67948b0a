/*
 * Rewrites untrusted text so it can stand in an HTML attribute or inside a script element. Both
 * functions make one pass over the bytes into a new string and share no state. Bytes that need no
 * escape are copied unchanged, so other UTF-8 text passes through.
 */
#include "web-bridge/http/WebTextEscaping.h"

namespace orvant::WebTextEscaping {

namespace {

// The UTF-8 forms of U+2028 and U+2029 differ only in their last byte.
bool isLineOrParagraphSeparator(std::string_view text, std::size_t at) {
    // The length test comes first, so a sequence cut off at the end of the text is never read
    // past. The casts matter where char is signed: 0xE2 would otherwise compare as a negative
    // number.
    return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xE2 &&
           static_cast<unsigned char>(text[at + 1]) == 0x80 &&
           (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9);
}

} // namespace

std::string htmlAttribute(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string jsonForScript(std::string_view json) {
    std::string escaped;
    escaped.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<') {
            escaped += "\\u003c";
        } else if (c == '>') {
            escaped += "\\u003e";
        } else if (c == '&') {
            escaped += "\\u0026";
        } else if (isLineOrParagraphSeparator(json, i)) {
            escaped += static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // With the loop's own increment this passes all three bytes of the separator.
            i += 2;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace orvant::WebTextEscaping
