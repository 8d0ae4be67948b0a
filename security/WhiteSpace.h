#pragma once

#include <cstddef>
#include <string_view>

namespace orvant {

// The byte length of the Unicode white-space character that starts at `text[index]`, 0 when none does.
// `text` must be valid UTF-8.
std::size_t whiteSpaceLengthAt(std::string_view text, std::size_t index);

// `text` without leading and trailing Unicode white space (line ends included). `text` must be valid UTF-8.
std::string_view trimmingWhiteSpace(std::string_view text);

} // namespace orvant
