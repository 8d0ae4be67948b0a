#pragma once

#include "security/DescribedError.h"
#include "security/TLSIdentity.h"

#include <cstdint>
#include <string>

namespace orvant {

class TLSIdentityInspectorError : public DescribedError {
public:
    enum class Case { certificateUnavailable };

    static TLSIdentityInspectorError certificateUnavailable(std::int32_t status) {
        return TLSIdentityInspectorError(status);
    }

    Case kind() const { return Case::certificateUnavailable; }
    std::int32_t status() const { return status_; }
    friend bool operator==(const TLSIdentityInspectorError& a, const TLSIdentityInspectorError& b) {
        return a.status_ == b.status_;
    }

private:
    explicit TLSIdentityInspectorError(std::int32_t status)
        : DescribedError("certificateUnavailable(" + std::to_string(status) + ")")
        , status_(status) {}

    std::int32_t status_;
};

namespace TLSIdentityInspector {

// SHA-256 of the identity's certificate in DER, as upper-case byte pairs joined by ":".
// Throws TLSIdentityInspectorError::certificateUnavailable when the certificate cannot be encoded.
std::string sha256Fingerprint(const TLSIdentity& identity);

} // namespace TLSIdentityInspector

} // namespace orvant
