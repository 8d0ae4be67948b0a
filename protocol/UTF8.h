#pragma once

#include "protocol/Bytes.h"

#include <string_view>

namespace orvant {

// Strict UTF-8: overlong forms, surrogates and code points above U+10FFFF are refused.
bool isValidUTF8(ByteView bytes);

// At most `limit` bytes of UTF-8 `text`, cut at a character boundary.
std::string_view utf8Prefix(std::string_view text, std::size_t limit);

} // namespace orvant
