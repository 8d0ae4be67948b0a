#pragma once

#include <cstdint>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <optional>
#include <vector>

namespace orvant {

// A certificate and the private key that belongs to it, as a TLS server presents them
// (SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey). Copies share the same OpenSSL objects.
class TLSIdentity {
public:
    // Takes ownership of both; nothing when either is null, the key does not belong to the certificate, or
    // its private half does not match its public half (a damaged key passes the certificate comparison,
    // which looks at public halves only, and then fails every handshake).
    static std::optional<TLSIdentity> pair(X509* certificate, EVP_PKEY* privateKey);

    X509* certificate() const { return certificate_.get(); }
    EVP_PKEY* privateKey() const { return privateKey_.get(); }

    // The certificate in DER form; empty if it cannot be encoded.
    std::vector<std::uint8_t> certificateDER() const;

private:
    TLSIdentity(std::shared_ptr<X509> certificate, std::shared_ptr<EVP_PKEY> privateKey);

    std::shared_ptr<X509> certificate_;
    std::shared_ptr<EVP_PKEY> privateKey_;
};

} // namespace orvant
