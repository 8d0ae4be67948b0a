#pragma once

#include "platform/runtime/Clock.h"

#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <optional>
#include <string>
#include <vector>

namespace orvant {

using CertificateBytes = std::vector<std::uint8_t>;

// What a client's verification callback sees of the server: the chain the peer sent (leaf first) and the
// certificate being verified, both as DER.
struct PeerTrust {
    std::vector<CertificateBytes> chain;
    std::optional<CertificateBytes> certificate;
};

struct TcpOptions {
    bool noDelay = true;
    // Bounds connecting, on the client, and the TLS handshake on both sides.
    std::chrono::milliseconds connectionTimeout{25'000};
    bool enableKeepalive = true;
    int keepaliveIdleSeconds = 5;
    int keepaliveIntervalSeconds = 2;
    int keepaliveCount = 3;
    // A write that takes no byte for this long ends the connection as failed (timed out): a peer that
    // stops reading never holds it, or what waits to be sent to it, for ever.
    std::chrono::milliseconds writeStallTimeout{10'000};
};

// The TLS side of a connection: one OpenSSL context per parameters value, never shared between two.
class TlsOptions {
public:
    enum class Side { client, server };
    using VerifyCallback = std::function<bool(const PeerTrust&)>;

    explicit TlsOptions(Side side);
    TlsOptions(const TlsOptions&) = delete;
    TlsOptions& operator=(const TlsOptions&) = delete;

    // Protocol versions as on the wire: 0x0303 is TLS 1.2, 0x0304 TLS 1.3.
    void setVersionBounds(std::uint16_t lowest, std::uint16_t highest);
    // Certificate and private key the server presents. False when OpenSSL cannot use them together.
    bool setLocalIdentity(X509* certificate, EVP_PKEY* privateKey);
    // Replaces the chain evaluation of the client: the handshake goes on exactly when the callback says so.
    void setVerifyCallback(VerifyCallback callback);
    // ALPN: a client offers these names in order; a server picks the first of these the client offered and
    // refuses the handshake when the client offered names but none of these (RFC 7301). A client that
    // offers none still connects.
    void setApplicationProtocols(std::vector<std::string> protocols);

    Side side() const { return side_; }
    boost::asio::ssl::context& context() { return context_; }

private:
    static int verifyTrampoline(struct x509_store_ctx_st* store, void* self);
    static int selectTrampoline(struct ssl_st* ssl, const unsigned char** out, unsigned char* outLength,
                                const unsigned char* offered, unsigned int offeredLength, void* self);

    Side side_;
    boost::asio::ssl::context context_;
    VerifyCallback verify_;
    // ALPN wire form: each name preceded by its length.
    std::vector<unsigned char> protocols_;
};

// Everything a connection or listener is made with: TLS over TCP.
struct NetworkParameters {
    std::shared_ptr<TlsOptions> tls;
    TcpOptions tcp;
    // What the write stall timeout is measured on. Shared: a connection can outlive whoever made it (a web
    // server hands its WebSockets to sessions that end after it).
    std::shared_ptr<runtime::Clock> clock = runtime::Clock::sharedSystem();
};

} // namespace orvant
