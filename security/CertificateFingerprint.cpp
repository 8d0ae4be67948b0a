/*
 * Turns a 32-byte SHA-256 value into its printed form and back. fromHex and ofCertificateDER both
 * end in the public constructor, which alone enforces the length. The text that hex() writes can
 * be read again by fromHex, which is more lenient about case and separators.
 */
#include "security/CertificateFingerprint.h"

#include "protocol/UTF8.h"
#include "security/CryptoPrimitives.h"
#include "security/WhiteSpace.h"

#include <algorithm>
#include <string_view>

namespace orvant {

namespace {

// Returns -1 for anything but a hexadecimal digit, so callers must test before shifting.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

} // namespace

CertificateFingerprint::CertificateFingerprint(std::span<const std::uint8_t> sha256) {
    if (sha256.size() != sha256_.size()) {
        throw CertificateFingerprintError::invalidSHA256Length(static_cast<std::int64_t>(sha256.size()));
    }
    std::copy(sha256.begin(), sha256.end(), sha256_.begin());
}

CertificateFingerprint CertificateFingerprint::fromHex(std::string_view hex) {
    // Checked first because the loop below recognises white space that may span several bytes.
    if (!isValidUTF8(asBytes(hex))) {
        throw CertificateFingerprintError::invalidHex();
    }
    // Separators go first, so they may stand anywhere; any other character is kept and fails below.
    std::string digits;
    for (std::size_t i = 0; i < hex.size();) {
        // The result is a length in bytes, so a multi-byte space is skipped whole.
        if (const std::size_t space = whiteSpaceLengthAt(hex, i); space != 0) {
            i += space;
            continue;
        }
        if (hex[i] != ':') {
            digits.push_back(hex[i]);
        }
        ++i;
    }
    // Counts bytes, not characters; the 64 also keep the indexing below within bounds.
    if (digits.size() != 64) {
        throw CertificateFingerprintError::invalidHex();
    }
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(digits[2 * i]);
        const int low = hexValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) {
            throw CertificateFingerprintError::invalidHex();
        }
        // The first digit is the upper half: "A3" gives 10 << 4 | 3 = 163.
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return CertificateFingerprint(bytes);
}

CertificateFingerprint CertificateFingerprint::ofCertificateDER(std::span<const std::uint8_t> der) {
    return CertificateFingerprint(crypto::sha256(der));
}

std::string CertificateFingerprint::hex() const {
    static constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text;
    // 32 pairs of digits and 31 colons make 95 characters.
    text.reserve(95);
    for (std::uint8_t byte : sha256_) {
        if (!text.empty()) {
            text.push_back(':');
        }
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

} // namespace orvant

std::size_t std::hash<orvant::CertificateFingerprint>::operator()(
    const orvant::CertificateFingerprint& fingerprint) const noexcept {
    // Hashes the raw bytes with an explicit length, so zero bytes do not cut the value short and
    // equal fingerprints get equal hashes.
    const auto& bytes = fingerprint.sha256();
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
