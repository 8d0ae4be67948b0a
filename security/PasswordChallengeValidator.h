#pragma once

#include "protocol/AuthenticationChallenge.h"
#include "protocol/AuthenticationResponse.h"
#include "security/PasswordVerifier.h"

namespace orvant {

// Checks the one answer to one challenge. The first accept() spends the challenge whatever its outcome.
// Owned by one handshake; not safe to share between threads.
class PasswordChallengeValidator {
public:
    PasswordChallengeValidator(AuthenticationChallenge challenge, PasswordVerifier verifier)
        : challenge_(std::move(challenge))
        , verifier_(std::move(verifier)) {}

    // Returns when the proof is right; throws PasswordAuthenticationError::challengeConsumed on any call
    // after the first, proofRejected for a wrong proof.
    void accept(const AuthenticationResponse& response);

    const AuthenticationChallenge& challenge() const { return challenge_; }
    const PasswordVerifier& verifier() const { return verifier_; }
    bool consumed() const { return consumed_; }

private:
    AuthenticationChallenge challenge_;
    PasswordVerifier verifier_;
    bool consumed_ = false;
};

} // namespace orvant
