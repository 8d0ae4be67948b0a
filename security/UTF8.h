#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvant::utf8 {

// The code points of `text`, or nothing when it is not well-formed UTF-8 (overlong forms, surrogates and
// values above U+10FFFF are not).
std::optional<std::u32string> decode(std::string_view text);

inline bool isValid(std::string_view text) {
    return decode(text).has_value();
}

// `text` without leading and trailing white space, or nothing when it is not well-formed UTF-8.
std::optional<std::string_view> trimmedWhiteSpace(std::string_view text);

// Unicode White_Space code points.
bool isWhiteSpace(char32_t codePoint);

} // namespace orvant::utf8
