/*
 * Wraps the OpenSSL hash, MAC, key derivation and random calls behind spans and fixed-size
 * digests. The first three throw std::runtime_error when OpenSSL fails, so their results need no
 * check, whereas fillRandom reports failure through its return value and leaves the decision to
 * the caller. No state is kept between calls.
 */
#include "security/CryptoPrimitives.h"

#include "security/OpenSSLHandles.h"

#include <openssl/core_names.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace orvant::crypto {

namespace {

// Failures below need a broken OpenSSL installation or exhausted memory; they are not input errors.
[[noreturn]] void internalFailure(const char* what) {
    throw std::runtime_error(std::string("OpenSSL: ") + what);
}

} // namespace

Digest sha256(std::span<const std::uint8_t> data) {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        internalFailure("SHA-256");
    }
    return digest;
}

Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Digest code{};
    std::size_t length = 0;
    // EVP_Q_mac refuses a null key pointer, which an empty span may carry.
    static const std::uint8_t emptyKey = 0;
    // The length passed on is still 0, so this byte never becomes part of the key.
    const std::uint8_t* keyData = key.empty() ? &emptyKey : key.data();
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, keyData, key.size(), message.data(),
                  message.size(), code.data(), code.size(), &length) == nullptr ||
        length != code.size()) {
        internalFailure("HMAC-SHA256");
    }
    return code;
}

void hkdfSha256(std::span<const std::uint8_t> keyMaterial, std::span<const std::uint8_t> salt,
                std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
    openssl::Kdf kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    // A failed fetch skips the context and leaves it null, so the single check below covers both
    // failures.
    openssl::KdfContext context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context) {
        internalFailure("HKDF unavailable");
    }
    // OpenSSL's parameter constructors take non-const pointers, hence this array and the casts
    // below, although the inputs are only read. The size 0 makes OpenSSL measure the string
    // itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(keyMaterial.data()),
                                          keyMaterial.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()),
                                          salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()),
                                          info.size()),
        OSSL_PARAM_construct_end(),
    };
    // HKDF's default mode does both extract and expand in this call, and the size of `out` sets
    // how much key material is produced.
    if (EVP_KDF_derive(context.get(), out.data(), out.size(), params) != 1) {
        internalFailure("HKDF-SHA256");
    }
}

int fillRandom(std::span<std::uint8_t> out) {
    // Anything but 1 means the contents of `out` must not be used as random data.
    return RAND_bytes(out.data(), static_cast<int>(out.size()));
}

} // namespace orvant::crypto
