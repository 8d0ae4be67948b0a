#pragma once

#include "protocol/Bytes.h"

namespace orvant {

// The viewer's answer to the challenge: its own nonce and the password proof.
class AuthenticationResponse {
public:
    static constexpr std::size_t nonceByteCount = 32;
    static constexpr std::size_t proofByteCount = 32;

    // Raises invalidValue("invalid authentication response") unless both are 32 bytes.
    AuthenticationResponse(Bytes clientNonce, Bytes proof);

    const Bytes& clientNonce() const noexcept { return clientNonce_; }
    const Bytes& proof() const noexcept { return proof_; }

    Bytes encodeTLV() const;
    static AuthenticationResponse decodeTLV(ByteView body);

    friend bool operator==(const AuthenticationResponse&, const AuthenticationResponse&) = default;

private:
    Bytes clientNonce_;
    Bytes proof_;
};

} // namespace orvant
