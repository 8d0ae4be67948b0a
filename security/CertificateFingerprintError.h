#pragma once

#include "security/DescribedError.h"

#include <cstdint>

namespace orvant {

class CertificateFingerprintError : public DescribedError {
public:
    enum class Case { invalidSHA256Length, invalidHex };

    static CertificateFingerprintError invalidSHA256Length(std::int64_t length) {
        return {Case::invalidSHA256Length, length};
    }
    static CertificateFingerprintError invalidHex() { return {Case::invalidHex, 0}; }

    Case kind() const { return kind_; }
    // The length found, for invalidSHA256Length.
    std::int64_t length() const { return length_; }

    friend bool operator==(const CertificateFingerprintError& a, const CertificateFingerprintError& b) {
        return a.kind_ == b.kind_ && a.length_ == b.length_;
    }

private:
    CertificateFingerprintError(Case kind, std::int64_t length);

    Case kind_;
    std::int64_t length_;
};

} // namespace orvant
