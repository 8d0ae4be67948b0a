/*
 * Follows a password login from the stored verifier to the single-use challenge. A verifier holds
 * salt, iteration count and derived key; challenge() adds a fresh server nonce, and response()
 * turns password and challenge into an HMAC proof. verify() checks that proof without spending the
 * challenge, while a PasswordChallengeValidator allows one attempt. proofOver computes the proof
 * separately, so a change to the message layout shows up.
 */
#include "platform/runtime/testing/ExpectError.h"
#include "protocol/BinaryCodingError.h"
#include "security/PBKDF2.h"
#include "security/PasswordAuthentication.h"
#include "security/PasswordAuthenticationError.h"
#include "security/PasswordChallengeValidator.h"
#include "security/tests/TestBytes.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

namespace orvant {
namespace {

using testing::bytesOf;
using testing::expectError;
namespace Auth = PasswordAuthentication;

// Keeps each derivation short and lies within the permitted 1 to 5,000,000.
constexpr std::uint32_t fastIterations = 1000;

// The proof as a viewer computes it, with OpenSSL's one-shot HMAC.
Bytes proofOver(const Bytes& key, std::string_view label, const Bytes& first, const Bytes& second) {
    // The parts are joined as label, first, second, with no separators or lengths between them;
    // the nonces are parameters, so a test can swap them. HMAC-SHA-256 writes 32 bytes, the size
    // of proof.
    Bytes message(label.begin(), label.end());
    message.insert(message.end(), first.begin(), first.end());
    message.insert(message.end(), second.begin(), second.end());
    Bytes proof(32);
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), proof.data(),
         &length);
    return proof;
}

TEST(PasswordVerifierTest, CreateDerivesTheKeyFromAFreshSalt) {
    const PasswordVerifier verifier =
        PasswordVerifier::create("correct horse", PasswordVerifier::defaultIterations);
    EXPECT_EQ(verifier.salt().size(), 16u);
    EXPECT_EQ(verifier.iterations(), 210'000u);
    // Deriving again from the stored salt shows that the key belongs to that salt and this
    // password.
    EXPECT_EQ(verifier.derivedKey(),
              PBKDF2::deriveSHA256(bytesOf("correct horse"), verifier.salt(), 210'000, 32));
    EXPECT_EQ(PasswordVerifier(verifier.salt(), verifier.iterations(), verifier.derivedKey()), verifier);
    // Password and count are the same both times, so only a fresh random salt can make the two
    // differ.
    EXPECT_NE(PasswordVerifier::create("correct horse", fastIterations).salt(),
              PasswordVerifier::create("correct horse", fastIterations).salt());

    expectError([] { PasswordVerifier::create("", fastIterations); }, PBKDF2Error::invalidParameters());
    // Refused before deriving: 5,000,001 iterations once ran for seconds and 0xFFFFFFFF for hours.
    for (std::uint32_t iterations : {0u, 5'000'001u, 0xFFFF'FFFFu}) {
        expectError([&] { PasswordVerifier::create("pw", iterations); }, PBKDF2Error::invalidParameters());
    }
}

TEST(PasswordVerifierTest, ConstructorEnforcesTheBounds) {
    struct Case {
        std::size_t salt;
        std::uint32_t iterations;
        std::size_t key;
        bool valid;
    };
    // Salt and key must have exactly 16 and 32 bytes, and the count may be 1 to 5,000,000
    // inclusive; each invalid row breaks one of these.
    const Case cases[] = {
        {16, 1, 32, true},     {16, 5'000'000, 32, true}, {15, 1000, 32, false}, {17, 1000, 32, false},
        {16, 1000, 31, false}, {16, 1000, 33, false},     {16, 0, 32, false},    {16, 5'000'001, 32, false},
    };
    for (const Case& c : cases) {
        const auto build = [&] {
            // No password goes in, so nothing is derived and the row with 5,000,000 iterations is
            // as quick as the others.
            PasswordVerifier(Bytes(c.salt, 1), c.iterations, Bytes(c.key, 2));
        };
        if (c.valid) {
            EXPECT_NO_THROW(build());
        } else {
            expectError(build, PBKDF2Error::invalidParameters());
        }
    }
}

class PasswordProofTest : public ::testing::Test {
protected:
    PasswordVerifier verifier_ = PasswordVerifier::create("s3cret", fastIterations);
    // Made from verifier_, which therefore has to be declared first.
    AuthenticationChallenge challenge_ = Auth::challenge(verifier_);
};

TEST_F(PasswordProofTest, ChallengeCarriesTheVerifierAndAFreshNonce) {
    EXPECT_EQ(challenge_.salt(), verifier_.salt());
    EXPECT_EQ(challenge_.iterations(), verifier_.iterations());
    EXPECT_EQ(challenge_.serverNonce().size(), 32u);
    EXPECT_NE(Auth::challenge(verifier_).serverNonce(), challenge_.serverNonce());
}

TEST_F(PasswordProofTest, RightPasswordIsAcceptedOnceOnly) {
    const AuthenticationResponse response = Auth::response("s3cret", challenge_);
    // This does not spend the challenge: the validator below still accepts the same response.
    EXPECT_TRUE(Auth::verify(response, challenge_, verifier_));
    PasswordChallengeValidator validator(challenge_, verifier_);
    EXPECT_FALSE(validator.consumed());

    EXPECT_NO_THROW(validator.accept(response));

    EXPECT_TRUE(validator.consumed());
    // The proof is still right, but the first accept() has used up the challenge.
    expectError([&] { validator.accept(response); }, PasswordAuthenticationError::challengeConsumed());
}

TEST_F(PasswordProofTest, WrongProofSpendsTheChallenge) {
    PasswordChallengeValidator validator(challenge_, verifier_);
    const AuthenticationResponse wrong = Auth::response("S3cret", challenge_);
    EXPECT_FALSE(Auth::verify(wrong, challenge_, verifier_));

    expectError([&] { validator.accept(wrong); }, PasswordAuthenticationError::proofRejected());

    // Even the right password comes too late now: a challenge allows one guess, and a retry needs
    // a new challenge.
    expectError([&] { validator.accept(Auth::response("s3cret", challenge_)); },
                PasswordAuthenticationError::challengeConsumed());
}

TEST_F(PasswordProofTest, ProofIsHmacOverLabelServerNonceAndClientNonce) {
    const Bytes key(verifier_.derivedKey().begin(), verifier_.derivedKey().end());
    const Bytes clientNonce(32, 0x42);
    const Bytes& serverNonce = challenge_.serverNonce();
    const Bytes otherNonce(32, 0x17);
    // As long as the real label, so that only the content differs.
    const std::string otherLabel(Auth::proofContextLabel.size(), 'x');

    // With key and client nonce passed in, the proof is fixed and can be compared byte for byte.
    EXPECT_EQ(Auth::response(key, challenge_, clientNonce).proof(),
              proofOver(key, Auth::proofContextLabel, serverNonce, clientNonce));

    const Bytes rejected[] = {
        proofOver(key, Auth::proofContextLabel, clientNonce, serverNonce), // nonces swapped
        proofOver(key, Auth::proofContextLabel, otherNonce, clientNonce),  // another server nonce
        proofOver(key, otherLabel, serverNonce, clientNonce),              // another label
    };
    for (const Bytes& proof : rejected) {
        const AuthenticationResponse response(clientNonce, proof);
        EXPECT_FALSE(Auth::verify(response, challenge_, verifier_));
        // Each proof needs a new validator: a rejected proof spends the challenge, and the next
        // one would fail with challengeConsumed instead of proofRejected.
        PasswordChallengeValidator validator(challenge_, verifier_);
        expectError([&] { validator.accept(response); }, PasswordAuthenticationError::proofRejected());
    }
    // One byte short of a 32-byte client nonce, which is a coding error and not a rejected proof.
    expectError([&] { Auth::response(key, challenge_, Bytes(31, 0)); },
                BinaryCodingError::invalidValue("invalid authentication response"));
}

TEST(PasswordAuthenticationErrorTest, NamesItsCase) {
    EXPECT_STREQ(PasswordAuthenticationError::randomGenerationFailed(-1).what(),
                 "randomGenerationFailed(-1)");
    EXPECT_STREQ(PasswordAuthenticationError::challengeConsumed().what(), "challengeConsumed");
    EXPECT_STREQ(PasswordAuthenticationError::proofRejected().what(), "proofRejected");
}

} // namespace
} // namespace orvant
