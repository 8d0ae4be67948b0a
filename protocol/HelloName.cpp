/*
 * Holds the rules for hello names: a check of length and encoding, and a conversion from received
 * bytes to a string.
 */
#include "protocol/HelloName.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/UTF8.h"

namespace orvant {

namespace {
constexpr std::size_t maximumNameBytes = 255;
}

bool isValidHelloName(const std::string& name) {
    // The limit counts bytes, not characters: 128 two-byte letters make 256 bytes and fail.
    return !name.empty() && name.size() <= maximumNameBytes && isValidUTF8(asBytes(name));
}

// Judges only the encoding, so an empty or 300-byte name is returned; the length rule is in
// isValidHelloName().
std::string decodeHelloName(ByteView value, const char* notUTF8Text) {
    if (!isValidUTF8(value)) {
        throw BinaryCodingError::invalidValue(notUTF8Text);
    }
    return std::string(value.begin(), value.end());
}

} // namespace orvant
