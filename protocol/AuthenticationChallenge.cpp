/*
 * Validates the challenge and converts it to and from TLV fields 1 (salt), 2 (iterations) and 3
 * (nonce). Decoding ends in the same constructor as local creation, so received values meet the
 * same rules.
 */
#include "protocol/AuthenticationChallenge.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/TLVBody.h"

namespace orvant {

AuthenticationChallenge::AuthenticationChallenge(Bytes salt, std::uint32_t iterations, Bytes serverNonce)
    : salt_(std::move(salt))
    , iterations_(iterations)
    , serverNonce_(std::move(serverNonce)) {
    // Tests the members, as the parameters have been moved from. Iterations may be 1 to 5,000,000
    // inclusive; 0 is refused.
    if (salt_.size() != saltByteCount || iterations_ < 1 || iterations_ > maximumIterations ||
        serverNonce_.size() != nonceByteCount) {
        throw BinaryCodingError::invalidValue("invalid authentication challenge");
    }
}

Bytes AuthenticationChallenge::encodeTLV() const {
    return TLVBodyWriter().addBytes(1, salt_).addUInt32(2, iterations_).addBytes(3, serverNonce_).encode();
}

AuthenticationChallenge AuthenticationChallenge::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    ByteView salt = fields.require(1);
    std::uint32_t iterations = fields.requireUInt32(2);
    ByteView nonce = fields.require(3);
    return AuthenticationChallenge(Bytes(salt.begin(), salt.end()), iterations,
                                   Bytes(nonce.begin(), nonce.end()));
}

} // namespace orvant
