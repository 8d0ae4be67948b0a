#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orvant {

// Makes 16 random bytes an RFC 4122 version 4 UUID (version 4, variant 10).
void stampVersion4UUID(std::span<std::uint8_t, 16> bytes);

// A new random (version 4) UUID in its upper-case 36-character text, as the host names the identifiers it
// makes. Throws PasswordAuthenticationError::randomGenerationFailed when the generator fails.
std::string randomUUIDString();

} // namespace orvant
