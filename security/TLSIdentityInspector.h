#pragma once

#include "platform/runtime/OrvantError.h"
#include "security/TLSIdentity.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class TLSIdentityInspectorErrorCase { certificateUnavailable };

// Shows its case name and the status.
class TLSIdentityInspectorError
    : public OrvantError<TLSIdentityInspectorError, TLSIdentityInspectorErrorCase> {
public:
    static TLSIdentityInspectorError certificateUnavailable(std::int32_t status) {
        return TLSIdentityInspectorError(status);
    }

    std::int32_t status() const { return status_; }

private:
    explicit TLSIdentityInspectorError(std::int32_t status)
        : OrvantError(Case::certificateUnavailable, "certificateUnavailable(" + std::to_string(status) + ")")
        , status_(status) {}

    std::int32_t status_;
};

namespace TLSIdentityInspector {

// SHA-256 of the identity's certificate in DER, as upper-case byte pairs joined by ":".
// Throws TLSIdentityInspectorError::certificateUnavailable when the certificate cannot be encoded.
std::string sha256Fingerprint(const TLSIdentity& identity);

} // namespace TLSIdentityInspector

} // namespace orvant
