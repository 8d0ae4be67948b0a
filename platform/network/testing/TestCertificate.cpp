/*
 * Creates one self-signed P-256 certificate for localhost per process and builds TLS parameters
 * around it for both ends of a test connection. The server presents the shared certificate, while
 * the client leaves the verdict on its peer to a callback.
 */
#include "platform/network/testing/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace orvant::testing {

namespace {

// Calls the encoder twice: a null output asks for the length, then the second call fills the
// buffer. It moves the pointer it is given, hence the separate `out`.
template <class T, class Encode> std::vector<std::uint8_t> der(T* object, Encode encode) {
    int length = encode(object, nullptr);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    unsigned char* out = bytes.data();
    encode(object, &out);
    return bytes;
}

TestCertificate make() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate)
        throw std::runtime_error("test certificate: allocation failed");
    // The field counts from zero, so 2 stands for X.509 v3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    // Seconds from now, so the certificate lasts one hour from its creation.
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    // Signing covers the fields set so far, so it has to follow them.
    X509_sign(certificate, key, EVP_sha256());
    return {std::shared_ptr<X509>(certificate, &X509_free), std::shared_ptr<EVP_PKEY>(key, &EVP_PKEY_free),
            der(certificate, i2d_X509)};
}

} // namespace

const TestCertificate& TestCertificate::shared() {
    // Built on the first call, and only once even when threads race for it.
    static const TestCertificate certificate = make();
    return certificate;
}

NetworkParameters testServerParameters(std::chrono::milliseconds timeout) {
    auto tls = std::make_shared<TlsOptions>(TlsOptions::Side::server);
    tls->setVersionBounds(0x0303, 0x0304);
    const TestCertificate& identity = TestCertificate::shared();
    if (!tls->setLocalIdentity(identity.x509.get(), identity.key.get()))
        throw std::runtime_error("test certificate: not usable");
    NetworkParameters parameters{tls, {}};
    parameters.tcp.connectionTimeout = timeout;
    return parameters;
}

NetworkParameters testClientParameters(TlsOptions::VerifyCallback verify, std::chrono::milliseconds timeout) {
    auto tls = std::make_shared<TlsOptions>(TlsOptions::Side::client);
    tls->setVersionBounds(0x0303, 0x0304);
    if (!verify)
        verify = [](const PeerTrust&) {
            return true;
        };
    tls->setVerifyCallback(std::move(verify));
    NetworkParameters parameters{tls, {}};
    parameters.tcp.connectionTimeout = timeout;
    return parameters;
}

} // namespace orvant::testing
