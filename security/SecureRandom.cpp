/*
 * Supplies random bytes or throws, so a caller never receives the zero-filled buffer of a failed
 * draw.
 */
#include "security/SecureRandom.h"

#include "security/CryptoPrimitives.h"
#include "security/PasswordAuthenticationError.h"

namespace orvant {

Bytes secureRandom(std::size_t count) {
    Bytes bytes(count, 0);
    // Success is exactly 1; any other status is reported.
    if (const int status = crypto::fillRandom(bytes); status != 1) {
        throw PasswordAuthenticationError::randomGenerationFailed(status);
    }
    return bytes;
}

} // namespace orvant
