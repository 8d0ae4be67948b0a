/*
 * Converts the verdict to and from TLV field 1 (accepted) and field 2 (retry delay in
 * milliseconds).
 */
#include "protocol/AuthenticationResult.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/TLVBody.h"

namespace orvant {

Bytes AuthenticationResult::encodeTLV() const {
    return TLVBodyWriter().addBool(1, accepted_).addUInt32(2, retryAfterMilliseconds_).encode();
}

AuthenticationResult AuthenticationResult::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    std::uint8_t accepted = fields.requireUInt8(1);
    // Only 0 and 1 are accepted: a 2 raises invalidValue instead of counting as true.
    if (accepted > 1) {
        throw BinaryCodingError::invalidValue("authentication result must be zero or one");
    }
    return AuthenticationResult(accepted == 1, fields.requireUInt32(2));
}

} // namespace orvant
