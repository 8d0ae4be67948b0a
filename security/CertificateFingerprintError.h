/*
 * Defines the error that CertificateFingerprint throws, made through one factory per case.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class CertificateFingerprintErrorCase { invalidSHA256Length, invalidHex };

// Shows its case name (and the length found).
class CertificateFingerprintError
    : public OrvantError<CertificateFingerprintError, CertificateFingerprintErrorCase> {
public:
    // In the order of the enumerators; a new case needs its text here and a higher count.
    static constexpr CaseTexts<Case, 2> texts{{"invalidSHA256Length", "invalidHex"}};

    static CertificateFingerprintError invalidSHA256Length(std::int64_t length) {
        return CertificateFingerprintError(length);
    }
    static CertificateFingerprintError invalidHex() { return CertificateFingerprintError(Case::invalidHex); }

    // The length found, for invalidSHA256Length.
    std::int64_t length() const { return length_; }

private:
    using OrvantError::OrvantError;
    // Adds the length to the table text, so 20 bytes show as "invalidSHA256Length(20)".
    explicit CertificateFingerprintError(std::int64_t length)
        : OrvantError(Case::invalidSHA256Length,
                      tableTextWith(Case::invalidSHA256Length, "(" + std::to_string(length) + ")"))
        , length_(length) {}

    // Stays 0 for invalidHex, so check the case before using it.
    std::int64_t length_ = 0;
};

} // namespace orvant
