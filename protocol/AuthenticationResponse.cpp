/*
 * Validates the response and converts it to and from TLV fields 1 (nonce) and 2 (proof). The field
 * numbers in encoding and decoding must stay in step.
 */
#include "protocol/AuthenticationResponse.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/TLVBody.h"

namespace orvant {

AuthenticationResponse::AuthenticationResponse(Bytes clientNonce, Bytes proof)
    : clientNonce_(std::move(clientNonce))
    , proof_(std::move(proof)) {
    if (clientNonce_.size() != nonceByteCount || proof_.size() != proofByteCount) {
        throw BinaryCodingError::invalidValue("invalid authentication response");
    }
}

Bytes AuthenticationResponse::encodeTLV() const {
    return TLVBodyWriter().addBytes(1, clientNonce_).addBytes(2, proof_).encode();
}

AuthenticationResponse AuthenticationResponse::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    // The views are copied into owned bytes, and the constructor then checks both lengths.
    ByteView nonce = fields.require(1);
    ByteView proof = fields.require(2);
    return AuthenticationResponse(Bytes(nonce.begin(), nonce.end()), Bytes(proof.begin(), proof.end()));
}

} // namespace orvant
