/*
 * Joins an OpenSSL certificate and key into one shared identity, refusing pairs that do not belong
 * together, and encodes the certificate as DER.
 */
#include "security/TLSIdentity.h"

#include "security/OpenSSLHandles.h"

#include <openssl/err.h>
#include <utility>

namespace orvant {

TLSIdentity::TLSIdentity(std::shared_ptr<X509> certificate, std::shared_ptr<EVP_PKEY> privateKey)
    : certificate_(std::move(certificate))
    , privateKey_(std::move(privateKey)) {}

std::optional<TLSIdentity> TLSIdentity::pair(X509* certificate, EVP_PKEY* privateKey) {
    // Ownership is taken before the checks, so each refusal below frees both objects; both free
    // functions accept null.
    std::shared_ptr<X509> ownedCertificate(certificate, X509_free);
    std::shared_ptr<EVP_PKEY> ownedKey(privateKey, EVP_PKEY_free);
    // A certificate with a foreign key would fail every handshake; it is no identity at all.
    if (!certificate || !privateKey || X509_check_private_key(certificate, privateKey) != 1) {
        return std::nullopt;
    }
    openssl::PKeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey, nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return TLSIdentity(std::move(ownedCertificate), std::move(ownedKey));
}

std::vector<std::uint8_t> TLSIdentity::certificateDER() const {
    const int length = i2d_X509(certificate_.get(), nullptr);
    if (length <= 0) {
        return {};
    }
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    // i2d_X509 moves the pointer it is given past the bytes it writes, so it gets a copy and `der`
    // keeps its start.
    unsigned char* cursor = der.data();
    if (i2d_X509(certificate_.get(), &cursor) != length) {
        return {};
    }
    return der;
}

} // namespace orvant
