/*
 * Configures one OpenSSL context and answers the callbacks OpenSSL makes from it during
 * handshakes. The setters run first and leave the raw `this` with the context; the two trampolines
 * later cast it back to reach verify_ and protocols_. The object must therefore stay alive, with
 * both members unchanged, while handshakes use its context.
 */
#include "platform/network/NetworkParameters.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace orvant {

namespace {

CertificateBytes derOf(X509* certificate) {
    // With a null output i2d_X509 only reports the encoded length, which sizes the buffer for the
    // second call.
    int length = i2d_X509(certificate, nullptr);
    if (length <= 0)
        return {};
    CertificateBytes der(static_cast<std::size_t>(length));
    // i2d_X509 moves the pointer it is given past the bytes written, so it gets this copy rather
    // than the vector's own pointer.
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
    // This replaces OpenSSL's whole chain check, not just its per-certificate step, so verify_
    // alone decides.
    SSL_CTX_set_cert_verify_callback(context_.native_handle(), &TlsOptions::verifyTrampoline, this);
}

void TlsOptions::setApplicationProtocols(std::vector<std::string> protocols) {
    protocols_.clear();
    for (const std::string& name : protocols) {
        // The length prefix is one byte and may not be zero, so other names are dropped. "h2"
        // becomes the three bytes 02 68 32.
        if (name.empty() || name.size() > 255)
            continue;
        protocols_.push_back(static_cast<unsigned char>(name.size()));
        protocols_.insert(protocols_.end(), name.begin(), name.end());
    }
    SSL_CTX* context = context_.native_handle();
    if (side_ == Side::client)
        SSL_CTX_set_alpn_protos(context, protocols_.data(), static_cast<unsigned int>(protocols_.size()));
    else
        SSL_CTX_set_alpn_select_cb(context, &TlsOptions::selectTrampoline, this);
}

int TlsOptions::selectTrampoline(SSL*, const unsigned char** out, unsigned char* outLength,
                                 const unsigned char* offered, unsigned int offeredLength, void* self) {
    const auto& ours = static_cast<TlsOptions*>(self)->protocols_;
    // Points into protocols_ after a match. Without one OpenSSL still fills it in with a fallback,
    // so it is passed on only when the result says negotiated.
    unsigned char* selected = nullptr;
    // The server's preference decides, as RFC 7301 asks.
    if (SSL_select_next_proto(&selected, outLength, ours.data(), static_cast<unsigned int>(ours.size()),
                              offered, offeredLength) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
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
    // The stored error becomes the connection's verify result; returning 0 is what stops the
    // handshake.
    if (!accepted)
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return accepted ? 1 : 0;
}

} // namespace orvant
