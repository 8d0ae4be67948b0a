#pragma once

#include "security/CertificateFingerprintError.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace orvant {

// SHA-256 of a certificate in DER form, the value a viewer pins a server by.
class CertificateFingerprint {
public:
    // Throws CertificateFingerprintError::invalidSHA256Length unless `sha256` is 32 bytes long.
    explicit CertificateFingerprint(std::span<const std::uint8_t> sha256);

    // Accepts 64 hexadecimal digits in either case; ":" and white space may stand anywhere and are
    // ignored. Anything else throws CertificateFingerprintError::invalidHex.
    static CertificateFingerprint fromHex(std::string_view hex);

    // The fingerprint of a DER-encoded certificate.
    static CertificateFingerprint ofCertificateDER(std::span<const std::uint8_t> der);

    const std::array<std::uint8_t, 32>& sha256() const { return sha256_; }

    // Upper-case byte pairs joined by ":" (95 characters).
    std::string hex() const;

    friend bool operator==(const CertificateFingerprint&, const CertificateFingerprint&) = default;

private:
    std::array<std::uint8_t, 32> sha256_{};
};

} // namespace orvant

template <> struct std::hash<orvant::CertificateFingerprint> {
    std::size_t operator()(const orvant::CertificateFingerprint& fingerprint) const noexcept;
};
