#pragma once

#include "platform/network/NetworkParameters.h"
#include "security/CertificateFingerprint.h"
#include "security/TLSIdentity.h"

#include <functional>
#include <optional>

namespace orvant {

// Parameters of every native-protocol connection: TLS 1.2 to 1.3 over TCP with no-delay, a 25 s connect
// deadline and keepalive (5 s idle, 2 s interval, 3 probes), no ALPN and no client certificate. The
// peer-to-peer and proxy path settings of the original design have no meaning on Linux: nothing here
// routes over peer-to-peer links or proxies.
class OVTLSParameters {
public:
    using FirstUseHandler = std::function<void(const CertificateFingerprint&)>;

    // The host's listeners. Throws TLSConfigurationError::identityConversionFailed when OpenSSL cannot
    // use the identity.
    static NetworkParameters server(const TLSIdentity& identity);

    // A viewer's connections. With a pin, the SHA-256 of the server's leaf certificate alone decides; no
    // chain, date or name is evaluated. Without a pin the server is refused, unless the caller chose trust
    // on first use by passing `onFirstUse`, which then receives the fingerprint it accepted so it can be
    // pinned from then on.
    static NetworkParameters client(std::optional<CertificateFingerprint> pinnedLeafCertificate,
                                    FirstUseHandler onFirstUse = {});

    // The client's verification of a server, as the handshake runs it.
    static bool verifyServer(const PeerTrust& trust, const std::optional<CertificateFingerprint>& pin,
                             const FirstUseHandler& onFirstUse);

private:
    static NetworkParameters parameters(std::shared_ptr<TlsOptions> tls);
    static std::optional<CertificateBytes> extractLeafCertificate(const PeerTrust& trust);
};

} // namespace orvant
