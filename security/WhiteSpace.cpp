/*
 * Finds Unicode white space directly in UTF-8 bytes, without decoding code points, and trims it
 * from both ends of a text. The trimmed result is a view into the caller's bytes, so it must not
 * outlive them.
 */
#include "security/WhiteSpace.h"

namespace orvant {

namespace {

std::size_t characterLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace

std::size_t whiteSpaceLengthAt(std::string_view text, std::size_t index) {
    // An offset past the end reads as 0, which matches none of the values tested below, so a
    // sequence cut off by the end is not white space.
    const auto byte = [&](std::size_t offset) {
        return index + offset < text.size() ? static_cast<unsigned char>(text[index + offset]) : 0u;
    };
    const unsigned lead = byte(0);
    if ((lead >= 0x09 && lead <= 0x0D) || lead == 0x20) {
        return 1;
    }
    if (lead == 0xC2) { // U+0085, U+00A0
        return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    }
    if (lead == 0xE1) { // U+1680
        return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    }
    if (lead == 0xE2) { // U+2000...U+200A, U+2028, U+2029, U+202F, U+205F
        const unsigned last = byte(2);
        const bool general = byte(1) == 0x80 &&
                             ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF);
        return general || (byte(1) == 0x81 && last == 0x9F) ? 3 : 0;
    }
    if (lead == 0xE3) { // U+3000
        return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    }
    return 0;
}

std::string_view trimmingWhiteSpace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t length = whiteSpaceLengthAt(text, start);
        if (length == 0) {
            break;
        }
        start += length;
    }
    // The scan runs forward because a character is recognised by its first byte. `end` moves only
    // past other characters: " a b " gives start 1 and end 4, so the inner space stays.
    std::size_t end = start;
    for (std::size_t i = start; i < text.size();) {
        const std::size_t space = whiteSpaceLengthAt(text, i);
        i += space != 0 ? space : characterLength(static_cast<unsigned char>(text[i]));
        if (space == 0) {
            end = i;
        }
    }
    return text.substr(start, end - start);
}

} // namespace orvant
