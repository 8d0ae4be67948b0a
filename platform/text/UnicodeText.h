#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

// Full case mapping in the root locale ("ß" upper-cases to "SS"). Ill-formed UTF-8 becomes U+FFFD.
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

// The Unicode scalars of strict UTF-8, or nothing when the bytes are not UTF-8.
std::optional<std::u32string> unicodeScalars(std::string_view text);
void appendUTF8(std::string& out, char32_t scalar);

// The user-perceived characters (extended grapheme clusters) of the text, in order; "\r\n" is one.
// Ill-formed UTF-8 becomes U+FFFD.
std::vector<std::string> graphemeClusters(std::string_view text);

// A scalar with a numeric value (Numeric_Type other than None): digits of every script, fractions, numerals.
bool isNumberCharacter(char32_t scalar);
// Letters, marks and numbers (General_Category L*, M* and N*).
bool isAlphanumericCharacter(char32_t scalar);
// What may stand unescaped in a URL path segment: ASCII letters, digits and "-._~!$&'()*+,;=:@".
bool isURLPathSegmentCharacter(char32_t scalar);

// `text` with every scalar that `isAllowed` refuses written as "%XX" escapes (upper-case hex) of its UTF-8
// bytes. `text` must be UTF-8; ill-formed bytes are escaped one by one.
std::string percentEncoded(std::string_view text, bool (*isAllowed)(char32_t));
// Every "%XX" escape decoded; nothing when an escape is malformed or the result is not UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

} // namespace orvant
