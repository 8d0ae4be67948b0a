#pragma once

#include <string>
#include <string_view>

namespace orvant {

// The canonical composition (NFC) of UTF-8 text, so that texts that are canonically equivalent compare
// equal byte for byte, and byte order is the order of their Unicode scalar values. Ill-formed sequences
// become U+FFFD.
std::string canonicalComposition(std::string_view text);

} // namespace orvant
