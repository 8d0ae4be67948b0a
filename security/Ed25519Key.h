#pragma once

#include "platform/system/SecretBytes.h"
#include "protocol/Bytes.h"
#include "security/OpenSSLHandles.h"

#include <array>
#include <memory>
#include <optional>

namespace orvant {

// An Ed25519 key pair in OpenSSL. Copies share one immutable key, so any thread may sign with it.
class Ed25519PrivateKey {
public:
    static constexpr std::size_t seedLength = 32;
    using PublicKey = std::array<std::uint8_t, 32>;
    using Signature = std::array<std::uint8_t, 64>;

    // A new random key. Throws std::runtime_error only if OpenSSL cannot make one.
    static Ed25519PrivateKey generate();
    // The key of a raw 32-byte private key (its seed); nothing for another length or bytes OpenSSL refuses.
    static std::optional<Ed25519PrivateKey> fromSeed(ByteView seed);

    // The raw private key, for storing it; the buffer wipes itself.
    SecretBytes seed() const;
    PublicKey publicKey() const;
    // Nothing when OpenSSL fails to sign.
    std::optional<Signature> sign(ByteView message) const;

private:
    explicit Ed25519PrivateKey(std::shared_ptr<EVP_PKEY> key)
        : key_(std::move(key)) {}

    std::shared_ptr<EVP_PKEY> key_;
};

// Whether `signature` is a valid Ed25519 signature of `message` under the raw 32-byte `publicKey`; false for
// every malformed input.
bool verifyEd25519(ByteView publicKey, ByteView message, ByteView signature);

} // namespace orvant
