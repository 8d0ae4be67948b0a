#include "platform/network/NetworkParameters.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace orvant {

namespace {

CertificateBytes derOf(X509* certificate) {
    int length = i2d_X509(certificate, nullptr);
    if (length <= 0)
        return {};
    CertificateBytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_X509(certificate, &out);
    return der;
}

} // namespace

TlsOptions::TlsOptions(Side side)
    : side_(side)
    , context_(side == Side::client ? boost::asio::ssl::context::tls_client
                                    : boost::asio::ssl::context::tls_server) {
    SSL_CTX_set_verify(context_.native_handle(), SSL_VERIFY_NONE, nullptr);
}

void TlsOptions::setVersionBounds(std::uint16_t lowest, std::uint16_t highest) {
    SSL_CTX_set_min_proto_version(context_.native_handle(), lowest);
    SSL_CTX_set_max_proto_version(context_.native_handle(), highest);
}

bool TlsOptions::setLocalIdentity(X509* certificate, EVP_PKEY* privateKey) {
    SSL_CTX* context = context_.native_handle();
    return certificate && privateKey && SSL_CTX_use_certificate(context, certificate) == 1 &&
           SSL_CTX_use_PrivateKey(context, privateKey) == 1 && SSL_CTX_check_private_key(context) == 1;
}

void TlsOptions::setVerifyCallback(VerifyCallback callback) {
    verify_ = std::move(callback);
    SSL_CTX_set_verify(context_.native_handle(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context_.native_handle(), &TlsOptions::verifyTrampoline, this);
}

int TlsOptions::verifyTrampoline(X509_STORE_CTX* store, void* self) {
    PeerTrust trust;
    if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(store)) {
        for (int i = 0; i < sk_X509_num(chain); ++i)
            trust.chain.push_back(derOf(sk_X509_value(chain, i)));
    }
    if (X509* certificate = X509_STORE_CTX_get0_cert(store))
        trust.certificate = derOf(certificate);
    bool accepted = static_cast<TlsOptions*>(self)->verify_(trust);
    if (!accepted)
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return accepted ? 1 : 0;
}

} // namespace orvant
