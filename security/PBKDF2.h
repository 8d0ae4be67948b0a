#pragma once

#include "platform/system/SecretBytes.h"
#include "security/PBKDF2Error.h"

#include <cstdint>
#include <span>

namespace orvant::PBKDF2 {

// PBKDF2 with HMAC-SHA256 (RFC 8018, section 5.2). Throws PBKDF2Error::invalidParameters unless the
// password and salt are non-empty, iterations >= 1 and outputByteCount lies in 1...1024.
SecretBytes deriveSHA256(std::span<const std::uint8_t> password,
                                       std::span<const std::uint8_t> salt, std::uint32_t iterations,
                                       std::int64_t outputByteCount);

} // namespace orvant::PBKDF2
