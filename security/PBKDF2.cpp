/*
 * Derives a key from a password with OpenSSL's PBKDF2: checks the bounds, lists the inputs as
 * parameters and derives once into a SecretBytes buffer. Bad arguments throw PBKDF2Error, OpenSSL
 * failures std::runtime_error.
 */
#include "security/PBKDF2.h"

#include "security/OpenSSLHandles.h"

#include <openssl/core_names.h>
#include <stdexcept>

namespace orvant::PBKDF2 {

SecretBytes deriveSHA256(std::span<const std::uint8_t> password,
                                       std::span<const std::uint8_t> salt, std::uint32_t iterations,
                                       std::int64_t outputByteCount) {
    // The count is signed, so a negative one is caught here, before the cast to std::size_t could
    // turn it into a huge size.
    if (password.empty() || salt.empty() || iterations < 1 || outputByteCount < 1 || outputByteCount > 1024) {
        throw PBKDF2Error::invalidParameters();
    }
    openssl::Kdf kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_PBKDF2, nullptr));
    openssl::KdfContext context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context) {
        throw std::runtime_error("OpenSSL: PBKDF2 unavailable");
    }
    char digest[] = "SHA256";
    // The SP 800-132 lower bounds (salt length, iteration count, key length) are turned off: the checks
    // above are the only ones callers rely on.
    int pkcs5 = 1;
    // The parameter list stores addresses, not values, so this widened copy, digest and pkcs5 must
    // all live until EVP_KDF_derive returns.
    std::uint64_t iterationCount = iterations;
    // A length of 0 for the digest name makes OpenSSL measure the string itself. The const_casts
    // only satisfy the constructors' signatures; the derivation reads the password and salt.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<std::uint8_t*>(password.data()),
                                          password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()),
                                          salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterationCount),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
        OSSL_PARAM_construct_end(),
    };
    SecretBytes key(static_cast<std::size_t>(outputByteCount));
    if (EVP_KDF_derive(context.get(), key.data(), key.size(), params) != 1) {
        throw std::runtime_error("OpenSSL: PBKDF2-HMAC-SHA256 failed");
    }
    return key;
}

} // namespace orvant::PBKDF2
