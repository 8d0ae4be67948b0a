#pragma once

#include "platform/network/NetworkParameters.h"

#include <memory>

namespace orvant::testing {

// A throwaway self-signed EC certificate with its key.
struct TestCertificate {
    std::shared_ptr<X509> x509;
    std::shared_ptr<EVP_PKEY> key;
    CertificateBytes certificate; // DER

    static const TestCertificate& shared();
};

// TLS 1.2 to 1.3 with the test certificate, keepalive and the given handshake deadline.
NetworkParameters testServerParameters(std::chrono::milliseconds timeout = std::chrono::seconds(25));
// A client that accepts what `verify` accepts (everything by default).
NetworkParameters testClientParameters(TlsOptions::VerifyCallback verify = {},
                                       std::chrono::milliseconds timeout = std::chrono::seconds(25));

} // namespace orvant::testing
