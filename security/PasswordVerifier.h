#pragma once

#include "platform/system/SecretBytes.h"
#include "protocol/AuthenticationChallenge.h"
#include "protocol/Bytes.h"

#include <cstdint>
#include <string_view>

namespace orvant {

// What a password is checked against: a random salt, an iteration count and the PBKDF2-HMAC-SHA256 key of
// the password. Every instance satisfies the bounds below.
class PasswordVerifier {
public:
    static constexpr std::uint32_t defaultIterations = 210'000;
    // The challenge carries the verifier's salt and count: one set of bounds serves both.
    static constexpr std::uint32_t maximumIterations = AuthenticationChallenge::maximumIterations;
    static constexpr std::int64_t derivedKeyByteCount = 32;
    static constexpr std::size_t saltByteCount = AuthenticationChallenge::saltByteCount;

    // Throws PBKDF2Error::invalidParameters unless the salt has 16 bytes, iterations lie in 1...5,000,000
    // and the key has 32 bytes.
    PasswordVerifier(Bytes salt, std::uint32_t iterations, ByteView derivedKey);

    // A verifier for `password` (its UTF-8 bytes) with a fresh random salt. Throws PBKDF2Error for an empty
    // password or iterations out of bounds (before any derivation), PasswordAuthenticationError when the
    // random source fails.
    static PasswordVerifier create(std::string_view password, std::uint32_t iterations);

    const Bytes& salt() const { return salt_; }
    std::uint32_t iterations() const { return iterations_; }
    const SecretBytes& derivedKey() const { return derivedKey_; }

    friend bool operator==(const PasswordVerifier&, const PasswordVerifier&) = default;

private:
    Bytes salt_;
    std::uint32_t iterations_;
    SecretBytes derivedKey_;
};

} // namespace orvant
