/*
 * Converts, classifies and escapes UTF-8 text with ICU. Case mapping and cluster splitting go
 * through UTF-16 strings, which replace ill-formed input, while scalar decoding and escaping walk
 * the bytes with U8_NEXT, which reports it. The character tests share one signature, so each can
 * serve as percentEncoded's isAllowed. Lengths handed to ICU are 32-bit, so a text has to stay
 * below 2 GiB.
 */
#include "platform/text/UnicodeText.h"

#include <fmt/format.h>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace orvant {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string uppercased(std::string_view text) {
    icu::UnicodeString unicode = fromUTF8(text);
    // The root locale keeps the result the same for every user; a Turkish locale would map "i" to
    // a dotted capital.
    return toUTF8(unicode.toUpper(icu::Locale::getRoot()));
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode = fromUTF8(text);
    return toUTF8(unicode.toLower(icu::Locale::getRoot()));
}

std::optional<std::u32string> unicodeScalars(std::string_view text) {
    std::u32string scalars;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        UChar32 scalar = 0;
        // Moves index on by at least one byte even when the input is ill-formed, so the loop ends.
        // Encoded surrogates and overlong forms also give a negative scalar.
        U8_NEXT(bytes, index, length, scalar);
        if (scalar < 0)
            return std::nullopt;
        scalars.push_back(static_cast<char32_t>(scalar));
    }
    return scalars;
}

void appendUTF8(std::string& out, char32_t scalar) {
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool failed = false;
    // A surrogate or a value above 0x10FFFF sets failed, and out then stays as it was.
    U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(scalar), failed);
    if (!failed)
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::vector<std::string> graphemeClusters(std::string_view text) {
    const icu::UnicodeString unicode = fromUTF8(text);
    std::vector<std::string> clusters;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        // Without the break rules every scalar stands alone.
        for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1))
            clusters.push_back(toUTF8(unicode.tempSubStringBetween(i, unicode.moveIndex32(i, 1))));
        return clusters;
    }
    breaks->setText(unicode);
    int32_t start = breaks->first();
    // Each boundary ends one cluster and starts the next. For empty text the first next() is
    // already DONE, and the list stays empty.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        clusters.push_back(toUTF8(unicode.tempSubStringBetween(start, end)));
    return clusters;
}

bool isNumberCharacter(char32_t scalar) {
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAlphanumericCharacter(char32_t scalar) {
    const std::int32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & mask) != 0;
}

bool isURLPathSegmentCharacter(char32_t scalar) {
    if ((scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') ||
        (scalar >= '0' && scalar <= '9'))
        return true;
    // The range check has to come before the cast: U+0140 would otherwise be cut to 0x40 and pass
    // as "@".
    return scalar < 0x80 &&
           std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(scalar)) != std::string_view::npos;
}

std::string percentEncoded(std::string_view text, bool (*isAllowed)(char32_t)) {
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        const std::int32_t start = index;
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        // The sign is tested first, so isAllowed is not handed the negative value of an ill-formed
        // sequence.
        if (scalar >= 0 && isAllowed(static_cast<char32_t>(scalar))) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
            continue;
        }
        // Escapes all bytes of the refused scalar: "é", bytes C3 A9, becomes "%C3%A9".
        for (std::int32_t i = start; i < index; ++i)
            out += fmt::format("%{:02X}", bytes[i]);
    }
    return out;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: for "%4" the size is 2 and 0 + 2 >= 2, so it is
        // refused before anything is read past the end.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%C3" gives 12 * 16 + 3 = 195. The loop's own step then passes the "%" and the line
        // below the two digits.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // One scalar may be spread over several escapes, so only the whole result can be judged as
    // UTF-8.
    if (!unicodeScalars(out))
        return std::nullopt;
    return out;
}

} // namespace orvant
