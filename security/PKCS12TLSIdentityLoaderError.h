/*
 * Defines the failures of loading or making the TLS identity as one exception class with a case
 * for each. The factories pick the case, and the text comes from a table, with the status or
 * message appended in the two cases that carry one. Accessors give that value back apart from the
 * text.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class PKCS12TLSIdentityLoaderErrorCase {
    importFailed,
    generationFailed,
    incompleteIdentityFiles,
    malformedPassword,
    identityMissing
};

class PKCS12TLSIdentityLoaderError
    : public OrvantError<PKCS12TLSIdentityLoaderError, PKCS12TLSIdentityLoaderErrorCase> {
public:
    // Entries stand in the order of the enumerators, one for each, so a case added or moved there
    // needs the same change here. The first two end in a space because a value is joined on.
    static constexpr CaseTexts<Case, 5> texts{{
        "PKCS#12 import failed with Security status ", // followed by the status
        "TLS identity generation failed: ",            // followed by the message
        "PKCS#12 identity or password file is missing",
        "PKCS#12 password file is malformed",
        "PKCS#12 did not contain a TLS identity",
    }};

    static PKCS12TLSIdentityLoaderError importFailed(std::int32_t status) {
        return {Case::importFailed, std::to_string(status), status, {}};
    }
    static PKCS12TLSIdentityLoaderError generationFailed(std::string message) {
        // Passed once to complete the text and once to be kept by itself; the status stays 0.
        return {Case::generationFailed, message, 0, message};
    }
    static PKCS12TLSIdentityLoaderError incompleteIdentityFiles() {
        return PKCS12TLSIdentityLoaderError(Case::incompleteIdentityFiles);
    }
    static PKCS12TLSIdentityLoaderError malformedPassword() {
        return PKCS12TLSIdentityLoaderError(Case::malformedPassword);
    }
    static PKCS12TLSIdentityLoaderError identityMissing() {
        return PKCS12TLSIdentityLoaderError(Case::identityMissing);
    }

    // Zero for every case but importFailed, so check the case before relying on it.
    std::int32_t status() const { return status_; }
    const std::string& message() const { return message_; }

private:
    using OrvantError::OrvantError;
    // A case whose text is its table entry followed by `value`.
    PKCS12TLSIdentityLoaderError(Case errorCase, const std::string& value, std::int32_t status,
                                 std::string message)
        : OrvantError(errorCase, tableTextWith(errorCase, value))
        , status_(status)
        , message_(std::move(message)) {}

    std::int32_t status_ = 0;
    std::string message_;
};

} // namespace orvant
