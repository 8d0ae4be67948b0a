/*
 * Makes, restores, exports and uses Ed25519 keys through OpenSSL's EVP calls. Both ways of making
 * a private key pass the raw EVP_PKEY to share, whose shared_ptr frees it with the last copy.
 * Generating and exporting throw on failure, while a refused seed or a failed signing gives
 * nothing and a failed verification gives false.
 */
#include "security/Ed25519Key.h"

#include <stdexcept>
#include <string>

namespace orvant {

namespace {

// Takes over the caller's reference, so the caller must not free the key itself. Both callers rule
// out null first.
std::shared_ptr<EVP_PKEY> share(EVP_PKEY* key) {
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

using openssl::DigestContext;

} // namespace

Ed25519PrivateKey Ed25519PrivateKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) {
        throw std::runtime_error("OpenSSL: Ed25519 key generation");
    }
    return Ed25519PrivateKey(share(key));
}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::fromSeed(ByteView seed) {
    if (seed.size() != seedLength) {
        return std::nullopt;
    }
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    if (key == nullptr) {
        return std::nullopt;
    }
    return Ed25519PrivateKey(share(key));
}

SecretBytes Ed25519PrivateKey::seed() const {
    SecretBytes seed(seedLength);
    // Goes in as the buffer's capacity and comes back as the number of bytes written, so it must
    // still be 32 afterwards.
    std::size_t length = seed.size();
    if (EVP_PKEY_get_raw_private_key(key_.get(), seed.data(), &length) != 1 || length != seed.size()) {
        throw std::runtime_error("OpenSSL: Ed25519 raw private key");
    }
    return seed;
}

Ed25519PrivateKey::PublicKey Ed25519PrivateKey::publicKey() const {
    PublicKey key{};
    std::size_t length = key.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), key.data(), &length) != 1 || length != key.size()) {
        throw std::runtime_error("OpenSSL: Ed25519 raw public key");
    }
    return key;
}

std::optional<Ed25519PrivateKey::Signature> Ed25519PrivateKey::sign(ByteView message) const {
    // A fresh context per call holds the signing state, so concurrent calls on one shared key do
    // not disturb each other.
    DigestContext context(EVP_MD_CTX_new());
    Signature signature{};
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so no digest is named and the whole message goes in with one
    // call.
    if (!context ||
        EVP_DigestSignInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr, key_.get(), nullptr) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
        length != signature.size()) {
        return std::nullopt;
    }
    return signature;
}

bool verifyEd25519(ByteView publicKey, ByteView message, ByteView signature) {
    if (publicKey.size() != 32 || signature.size() != 64) {
        return false;
    }
    openssl::PKey key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    DigestContext context(EVP_MD_CTX_new());
    // EVP_DigestVerify gives 0 for a wrong signature and can give a negative value for other
    // errors, so only 1 counts as valid.
    return key && context &&
           EVP_DigestVerifyInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) ==
               1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

} // namespace orvant
