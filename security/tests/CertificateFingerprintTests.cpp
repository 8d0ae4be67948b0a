/*
 * Checks that a SHA-256 fingerprint survives the trip from bytes to colon-separated hex and back,
 * and that bad input ends in the matching error. The tests share one value, the bytes E0 to FF,
 * written as counting(32), as upper and as colonForm, so a change to one of these must be made in
 * the others.
 */
#include "security/CertificateFingerprint.h"

#include <gtest/gtest.h>
#include <numeric>
#include <unordered_set>

namespace orvant {
namespace {

// Fills count bytes upwards from 0xE0: 32 of them end at 0xFF, and a 33rd wraps round to 0x00.
std::vector<std::uint8_t> counting(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0xE0});
    return bytes;
}

const std::string upper = "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEFF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
const std::string colonForm = "E0:E1:E2:E3:E4:E5:E6:E7:E8:E9:EA:EB:EC:ED:EE:EF:"
                              "F0:F1:F2:F3:F4:F5:F6:F7:F8:F9:FA:FB:FC:FD:FE:FF";

TEST(CertificateFingerprintTest, WritesUpperCaseColonPairsThatParseBack) {
    const CertificateFingerprint fingerprint(counting(32));
    EXPECT_EQ(fingerprint.hex(), colonForm);
    // 32 pairs of two digits and 31 colons make 64 + 31 = 95.
    EXPECT_EQ(fingerprint.hex().size(), 95u);
    EXPECT_EQ(CertificateFingerprint::fromHex(fingerprint.hex()), fingerprint);
    // Equal fingerprints must also hash alike, or the set would keep both.
    std::unordered_set<CertificateFingerprint> set{fingerprint, CertificateFingerprint::fromHex(upper)};
    EXPECT_EQ(set.size(), 1u);
}

TEST(CertificateFingerprintTest, ParsesTheUsualWrittenForms) {
    std::string lower = upper;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::string mixed = upper;
    // Lowering each third character mixes the cases: E0E1E2E3 becomes e0E1E2e3.
    for (std::size_t i = 0; i < mixed.size(); i += 3) {
        mixed[i] = static_cast<char>(::tolower(mixed[i]));
    }
    std::string spaced, lines, oddColons;
    for (std::size_t i = 0; i < upper.size(); i += 2) {
        spaced += (i ? " " : "") + upper.substr(i, 2);
        lines += (i ? "\r\n" : "") + upper.substr(i, 2);
    }
    // Puts a colon inside each pair, not between pairs: E:0E:1E:2 and so on.
    for (std::size_t i = 0; i < upper.size(); ++i) {
        oddColons += upper[i];
        if (i % 2 == 0) {
            oddColons += ':';
        }
    }
    const std::string forms[] = {
        upper,
        lower,
        mixed,
        spaced,
        lines,
        oddColons,
        "  \t" + colonForm + "\n",
        "\u00A0" + upper + "\u3000", // non-ASCII white space
    };
    const CertificateFingerprint expected(counting(32));
    for (const std::string& form : forms) {
        EXPECT_EQ(CertificateFingerprint::fromHex(form), expected) << form;
    }
}

TEST(CertificateFingerprintTest, RejectsMalformedTextAsInvalidHex) {
    std::string hyphens = colonForm;
    std::replace(hyphens.begin(), hyphens.end(), ':', '-');
    std::string withG = upper;
    withG[10] = 'G';
    // The text with broken UTF-8 is 64 bytes long and the one with the letter 64 characters long,
    // so a length check alone would let them through. The last "0" is a literal of its own because
    // \xA90 would be read as one escape.
    const std::string forms[] = {
        hyphens,
        upper.substr(0, 62),
        upper + "00",
        withG,
        colonForm.substr(0, 92), // one pair missing
        "",
        upper.substr(0, 63) + "\xC3",           // broken UTF-8
        upper.substr(0, 62) + "\xC3\xA9" + "0", // a non-ASCII letter
    };
    for (const std::string& form : forms) {
        try {
            CertificateFingerprint::fromHex(form);
            ADD_FAILURE() << "accepted " << form;
        } catch (const CertificateFingerprintError& error) {
            EXPECT_EQ(error, CertificateFingerprintError::invalidHex()) << form;
        }
    }
}

TEST(CertificateFingerprintTest, RejectsDigestsOfOtherLengthsWithTheLengthFound) {
    // None, one too few and one too many; the error has to carry the length that was found.
    for (std::size_t length : {0u, 31u, 33u}) {
        try {
            CertificateFingerprint fingerprint(counting(length));
            ADD_FAILURE() << "accepted " << length << " bytes";
        } catch (const CertificateFingerprintError& error) {
            EXPECT_EQ(error,
                      CertificateFingerprintError::invalidSHA256Length(static_cast<std::int64_t>(length)));
            EXPECT_EQ(error.what(), "invalidSHA256Length(" + std::to_string(length) + ")");
        }
    }
}

} // namespace
} // namespace orvant
