/*
 * Builds the TLS and TCP settings for both ends of a connection. The server side presents a local
 * identity; the client side installs a callback that judges the server's leaf certificate by its
 * fingerprint. Both allow TLS 1.2 to 1.3 and share the same TCP options. With a pin, the
 * fingerprint must match it; without one, the first-use handler is given the fingerprint and the
 * certificate is accepted.
 */
#include "transport/OVTLSParameters.h"

#include "platform/log/Logger.h"
#include "protocol/ConstantTime.h"
#include "transport/TLSConfigurationError.h"

namespace orvant {

namespace {

constexpr std::uint16_t tls12 = 0x0303;
constexpr std::uint16_t tls13 = 0x0304;

const Logger& log() {
    static const Logger logger("local.orvant.transport", "TLS");
    return logger;
}

} // namespace

NetworkParameters OVTLSParameters::server(const TLSIdentity& identity) {
    auto tls = std::make_shared<TlsOptions>(TlsOptions::Side::server);
    if (!tls->setLocalIdentity(identity.certificate(), identity.privateKey()))
        throw TLSConfigurationError(TLSConfigurationError::Case::identityConversionFailed);
    tls->setVersionBounds(tls12, tls13);
    return parameters(std::move(tls));
}

NetworkParameters OVTLSParameters::client(std::optional<CertificateFingerprint> pinnedLeafCertificate,
                                          FirstUseHandler onFirstUse) {
    auto tls = std::make_shared<TlsOptions>(TlsOptions::Side::client);
    tls->setVersionBounds(tls12, tls13);
    // The callback runs after this function has returned, so it owns the pin and the handler
    // instead of referring to the parameters.
    tls->setVerifyCallback([pin = std::move(pinnedLeafCertificate), onFirstUse = std::move(onFirstUse)](
                               const PeerTrust& trust) { return verifyServer(trust, pin, onFirstUse); });
    return parameters(std::move(tls));
}

NetworkParameters OVTLSParameters::parameters(std::shared_ptr<TlsOptions> tls) {
    NetworkParameters result{std::move(tls), {}};
    result.tcp.noDelay = true;
    result.tcp.connectionTimeout = std::chrono::seconds(25);
    result.tcp.enableKeepalive = true;
    // After 5 idle seconds, 3 probes go out 2 seconds apart, so a silent peer is given up after
    // roughly 5 + 3 * 2 = 11 seconds.
    result.tcp.keepaliveIdleSeconds = 5;
    result.tcp.keepaliveIntervalSeconds = 2;
    result.tcp.keepaliveCount = 3;
    return result;
}

// The chain starts with the leaf; the separate certificate serves only when the chain is empty,
// and may be absent itself.
std::optional<CertificateBytes> OVTLSParameters::extractLeafCertificate(const PeerTrust& trust) {
    if (!trust.chain.empty())
        return trust.chain.front();
    return trust.certificate;
}

bool OVTLSParameters::verifyServer(const PeerTrust& trust, const std::optional<CertificateFingerprint>& pin,
                                   const FirstUseHandler& onFirstUse) {
    // With neither a pin nor a handler there is nothing to judge by, so the certificate is refused
    // before it is read.
    if (!pin && !onFirstUse) {
        log().error("TLS certificate refused: no pinned fingerprint and no trust on first use");
        return false;
    }
    std::optional<CertificateBytes> leaf = extractLeafCertificate(trust);
    if (!leaf) {
        log().error("TLS pin verification received no leaf certificate");
        return false;
    }
    CertificateFingerprint actual = CertificateFingerprint::ofCertificateDER(*leaf);
    // A pin takes precedence: the handler is not called when one is set, even on a mismatch.
    if (!pin) {
        log().info("TLS certificate accepted without leaf pinning (TOFU)");
        onFirstUse(actual);
        return true;
    }
    if (constantTimeEquals(actual.sha256(), pin->sha256())) {
        log().info("TLS leaf certificate pin matched successfully");
        return true;
    }
    log().error("TLS leaf certificate pin mismatch! Expected: {}, Actual: {}", pin->hex(), actual.hex());
    return false;
}

} // namespace orvant
