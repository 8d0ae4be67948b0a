/*
 * Turns each failure of loading or making the TLS identity into an exception that carries its
 * case, a finished text and, where one applies, a status or a message.
 */
#include "security/PKCS12TLSIdentityLoaderError.h"

#include <utility>

namespace orvant {

PKCS12TLSIdentityLoaderError::PKCS12TLSIdentityLoaderError(Case kind, std::string text, std::int32_t status,
                                                           std::string message)
    : DescribedError(std::move(text))
    , kind_(kind)
    , status_(status)
    , message_(std::move(message)) {}

PKCS12TLSIdentityLoaderError PKCS12TLSIdentityLoaderError::importFailed(std::int32_t status) {
    // The status goes into the text and is also kept as a number: -1 ends the text with "-1" and
    // can still be compared.
    return {Case::importFailed, "PKCS#12 import failed with Security status " + std::to_string(status),
            status};
}

PKCS12TLSIdentityLoaderError PKCS12TLSIdentityLoaderError::generationFailed(std::string message) {
    // The message is copied twice, into the text and on its own, so neither use empties it for the
    // other.
    return {Case::generationFailed, "TLS identity generation failed: " + message, 0, message};
}

PKCS12TLSIdentityLoaderError PKCS12TLSIdentityLoaderError::incompleteIdentityFiles() {
    return {Case::incompleteIdentityFiles, "PKCS#12 identity or password file is missing"};
}

PKCS12TLSIdentityLoaderError PKCS12TLSIdentityLoaderError::malformedPassword() {
    return {Case::malformedPassword, "PKCS#12 password file is malformed"};
}

PKCS12TLSIdentityLoaderError PKCS12TLSIdentityLoaderError::identityMissing() {
    return {Case::identityMissing, "PKCS#12 did not contain a TLS identity"};
}

} // namespace orvant
