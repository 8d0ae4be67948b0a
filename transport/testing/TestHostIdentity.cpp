/*
 * Gives tests one host identity and TLS parameters for both sides. The viewer pins the fingerprint
 * of the certificate the host presents, so it needs no first-use handler.
 */
#include "transport/testing/TestHostIdentity.h"

#include "security/PKCS12TLSIdentityLoader.h"
#include "transport/OVTLSParameters.h"

#include <filesystem>
#include <unistd.h>

namespace orvant::testing {

const TLSIdentity& hostIdentity() {
    // Built on the first call, and only once even when threads race for it. The process id keeps
    // the folders of parallel test runs apart.
    static const TLSIdentity identity = [] {
        auto directory =
            std::filesystem::temp_directory_path() / ("orvant-test-host-" + std::to_string(getpid()));
        TLSIdentity generated = PKCS12TLSIdentityLoader::generateIdentity(directory, "Orvant Test Host");
        std::filesystem::remove_all(directory);
        return generated;
    }();
    return identity;
}

CertificateFingerprint hostFingerprint() {
    return CertificateFingerprint::ofCertificateDER(hostIdentity().certificateDER());
}

NetworkParameters hostParameters() {
    return OVTLSParameters::server(hostIdentity());
}

NetworkParameters viewerParameters() {
    return OVTLSParameters::client(hostFingerprint());
}

} // namespace orvant::testing
