#pragma once

#include <string>
#include <string_view>

namespace orvant {

// Text from outside the host (a viewer's name, a browser's field or report, a relay's answer) as it may
// stand inside one log line, so it can neither end the line nor forge another: CR, LF, tab and backslash
// as \r \n \t \\, every other C0 or C1 control character, DEL, U+2028 and U+2029 as \u escapes. Invalid
// UTF-8 is kept byte for byte. Every such text passes through it before it reaches a log.
std::string logLine(std::string_view text);

} // namespace orvant
