/*
 * Writes an identity's certificate as its SHA-256 fingerprint; an empty DER encoding is the
 * failure signal and becomes an exception with status 0.
 */
#include "security/TLSIdentityInspector.h"

#include "security/CertificateFingerprint.h"

namespace orvant::TLSIdentityInspector {

std::string sha256Fingerprint(const TLSIdentity& identity) {
    const std::vector<std::uint8_t> der = identity.certificateDER();
    if (der.empty()) {
        throw TLSIdentityInspectorError::certificateUnavailable(0);
    }
    return CertificateFingerprint::ofCertificateDER(der).hex();
}

} // namespace orvant::TLSIdentityInspector
