#pragma once

#include "protocol/Bytes.h"

namespace orvant {

// The host's password challenge: the verifier's salt and iteration count and a fresh server nonce.
class AuthenticationChallenge {
public:
    static constexpr std::size_t saltByteCount = 16;
    static constexpr std::size_t nonceByteCount = 32;
    static constexpr std::uint32_t maximumIterations = 5'000'000;

    // Raises invalidValue("invalid authentication challenge") for any broken rule.
    AuthenticationChallenge(Bytes salt, std::uint32_t iterations, Bytes serverNonce);

    const Bytes& salt() const noexcept { return salt_; }
    std::uint32_t iterations() const noexcept { return iterations_; }
    const Bytes& serverNonce() const noexcept { return serverNonce_; }

    Bytes encodeTLV() const;
    static AuthenticationChallenge decodeTLV(ByteView body);

    friend bool operator==(const AuthenticationChallenge&, const AuthenticationChallenge&) = default;

private:
    Bytes salt_;
    std::uint32_t iterations_;
    Bytes serverNonce_;
};

} // namespace orvant
