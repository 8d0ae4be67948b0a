/*
 * Pins the key derivation to fixed results, then checks three properties: shorter keys are
 * prefixes of longer ones, a long password gives the same key as its digest, and values out of
 * range are refused. SHA-256 yields 32 bytes per block, so several of the lengths tried sit at or
 * next to a block boundary.
 */
#include "security/CryptoPrimitives.h"
#include "security/PBKDF2.h"
#include "security/tests/TestBytes.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using testing::bytesFromHex;
using testing::bytesOf;

TEST(PBKDF2Test, MatchesPublishedVectors) {
    struct Vector {
        const char* password;
        const char* salt;
        std::uint32_t iterations;
        const char* key;
    };
    const Vector vectors[] = {
        {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const Vector& v : vectors) {
        // The hex text also sets how many bytes are asked for: 64 digits mean one block of 32
        // bytes, 128 digits two blocks.
        const auto expected = bytesFromHex(v.key);
        EXPECT_EQ(PBKDF2::deriveSHA256(bytesOf(v.password), bytesOf(v.salt), v.iterations,
                                       static_cast<std::int64_t>(expected.size())),
                  expected)
            << v.password << " c=" << v.iterations;
    }
}

TEST(PBKDF2Test, ShorterKeysArePrefixesAcrossBlockBoundaries) {
    const auto full = PBKDF2::deriveSHA256(bytesOf("passwd"), bytesOf("salt"), 1, 64);
    // Part of a block, exactly one, and one byte into the second. Each block is computed on its
    // own, so the length asked for must not change earlier bytes.
    for (std::int64_t length : {1, 32, 33}) {
        EXPECT_EQ(PBKDF2::deriveSHA256(bytesOf("passwd"), bytesOf("salt"), 1, length),
                  std::vector<std::uint8_t>(full.begin(), full.begin() + length));
    }
    // 1,024 is the longest key allowed; the bounds test has 1,025 refused.
    EXPECT_EQ(PBKDF2::deriveSHA256(bytesOf("p"), bytesOf("s"), 1, 1024).size(), 1024u);
}

TEST(PBKDF2Test, LongPasswordIsHashedFirst) {
    // HMAC-SHA-256 replaces a key longer than its 64-byte block with the key's SHA-256 digest, so
    // these 100 bytes and their 32-byte digest must derive the same key.
    const std::string password(100, 'k');
    const auto digest = crypto::sha256(bytesOf(password));
    EXPECT_EQ(PBKDF2::deriveSHA256(bytesOf(password), bytesOf("salt"), 3, 32),
              PBKDF2::deriveSHA256(digest, bytesOf("salt"), 3, 32));
}

TEST(PBKDF2Test, RejectsParametersOutOfBounds) {
    struct Case {
        std::string password;
        std::string salt;
        std::uint32_t iterations;
        std::int64_t length;
    };
    // Each row spoils one value of an otherwise valid call. The length is signed, so -1 arrives as
    // a negative number and not as a huge one.
    const Case cases[] = {
        {"", "salt", 1, 32},  {"pw", "", 1, 32},     {"pw", "salt", 0, 32},
        {"pw", "salt", 1, 0}, {"pw", "salt", 1, -1}, {"pw", "salt", 1, 1025},
    };
    for (const Case& c : cases) {
        try {
            PBKDF2::deriveSHA256(bytesOf(c.password), bytesOf(c.salt), c.iterations, c.length);
            ADD_FAILURE() << "accepted " << c.password << "/" << c.salt << "/" << c.iterations << "/"
                          << c.length;
        } catch (const PBKDF2Error& error) {
            EXPECT_EQ(error, PBKDF2Error::invalidParameters());
            EXPECT_STREQ(error.what(), "invalidParameters");
        }
    }
}

} // namespace
} // namespace orvant
